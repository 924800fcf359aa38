#include "store/transaction.hpp"

namespace quorva {

std::expected<Transaction, DbError> Transaction::begin(db::Db& db) {
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return std::unexpected(r.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  // A failed rollback leaves nothing more to do: the engine has already ended the transaction.
  if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

std::expected<void, DbError> Transaction::commit() {
  auto result = db_->exec("COMMIT");
  if (result) db_ = nullptr;
  return result;
}

}  // namespace quorva
