#include "cvodbc32_transaction.h"

namespace quarnel {

bool ODBCCommitSucceeded(const TODBCConnection& Connection) {
  return Connection.DatabaseOpen() && !(Connection.CommitFailed && Connection.sqlcode() < 0);
}

TODBCTransaction::TODBCTransaction(TODBCConnection& Connection)
    : connection_(Connection), lostBefore_(Connection.fUncommittedWorkLost) {
  connection_.SetAutoCommit(false);
}

TODBCTransaction::~TODBCTransaction() {
  try {
    if (!committed_ || connection_.fWorkSinceCommit) RollBack();
  } catch (...) {
    // The driver connection may hold the work still, which switching
    // auto-commit on below would commit.
    connection_.DropDriverConnection();
  }
  try {
    connection_.SetAutoCommit(true);
  } catch (...) {
    // Refused on a connection that stays: it keeps its mode, and the program
    // commits every later step itself. Lost with the connection: the next
    // connect begins in auto-commit mode.
    if (connection_.ODBCDBC == SQL_NULL_HDBC) connection_.fAutoCommit = true;
  }
}

bool TODBCTransaction::Commit() {
  connection_.Commit();
  committed_ = ODBCCommitSucceeded(connection_);
  return committed_;
}

void TODBCTransaction::RollBack() {
  TODBCConnection& c = connection_;
  c.EndTran(false);
  if (c.ODBCDBC != SQL_NULL_HDBC && c.fsqlcode < 0) {
    c.fWorkSinceCommit = false;
    c.DropDriverConnection();
  }
  // What went with a lost connection was to be discarded anyway: no later
  // commit is to report it as lost.
  if (!lostBefore_) c.fUncommittedWorkLost = false;
}

}  // namespace quarnel
