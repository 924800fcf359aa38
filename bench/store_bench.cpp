// What the data's file layer costs on the path every save and read takes: a save's commit (synchronous
// FULL, as the office's) and a read in its own transaction, through the layer (the log's index in the
// process's memory) and through the engine's unix layer it wraps (the index in a -shm file mapped into
// memory), on the same kind of file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "must.hpp"
#include "store/data_vfs.hpp"

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;

enum class Layer { Unix, Data };

const char* vfs_of(Layer layer) {
  return layer == Layer::Unix ? "unix" : db::data_vfs();
}

// An encrypted database in WAL mode in a folder of its own under the system's temporary folder.
class BenchFile {
 public:
  explicit BenchFile(Layer layer) {
    std::string pattern = (fs::temp_directory_path() / "quorva-store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) generation_failed("the bench folder", "mkdtemp failed");
    folder_ = pattern;
    const std::string file = (folder_ / "quorva.db").string();
    if (sqlite3_open_v2(file.c_str(), &handle_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        vfs_of(layer)) != SQLITE_OK)
      generation_failed("the bench file", sqlite3_errmsg(handle_));
    const std::string key = "x'" + std::string(64, 'a') + "'";
    sqlite3_key(handle_, key.data(), static_cast<int>(key.size()));
    run("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 100;"
        "CREATE TABLE saves (n INTEGER PRIMARY KEY, pad BLOB);"
        "INSERT INTO saves (pad) VALUES (randomblob(200));");
  }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  ~BenchFile() {
    sqlite3_close(handle_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(handle_, sql, nullptr, nullptr, &message) != SQLITE_OK)
      generation_failed("a bench statement", message != nullptr ? message : "");
    sqlite3_free(message);
  }

 private:
  fs::path folder_;
  sqlite3* handle_ = nullptr;
};

void BM_StoreSaveCommit(benchmark::State& state, Layer layer) {
  BenchFile file(layer);
  for (auto _ : state)
    file.run("INSERT INTO saves (pad) VALUES (randomblob(200));");
}

void BM_StoreReadTransaction(benchmark::State& state, Layer layer) {
  BenchFile file(layer);
  for (auto _ : state)
    file.run("SELECT pad FROM saves WHERE n = 1;");
}

BENCHMARK_CAPTURE(BM_StoreSaveCommit, unix_layer, Layer::Unix)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoreSaveCommit, data_layer, Layer::Data)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoreReadTransaction, unix_layer, Layer::Unix)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoreReadTransaction, data_layer, Layer::Data)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorva::bench
