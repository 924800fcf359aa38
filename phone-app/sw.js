// The phone application's service worker: filled in by its own change.
