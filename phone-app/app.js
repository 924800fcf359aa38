// The phone application: filled in by its own change.
