#pragma once
#include <expected>
#include <type_traits>
#include <utility>

#include "store/db.hpp"

namespace quorva {

// One deferred transaction on the connection; rolled back when it goes out of scope uncommitted,
// also after a failed COMMIT, so no path leaves a BEGIN open.
class Transaction {
 public:
  [[nodiscard]] static std::expected<Transaction, DbError> begin(db::Db& db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  [[nodiscard]] std::expected<void, DbError> commit();

 private:
  explicit Transaction(db::Db& db) : db_(&db) {}
  db::Db* db_;
};

// Runs work(db) in one transaction: commits when it succeeds, rolls back on any failure and returns
// that failure. work returns std::expected<T, DbError>.
template <class Work>
auto in_transaction(db::Db& db, Work&& work) -> std::invoke_result_t<Work, db::Db&> {
  auto tx = Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  auto result = std::forward<Work>(work)(db);
  if (!result) return result;
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return result;
}

}  // namespace quorva
