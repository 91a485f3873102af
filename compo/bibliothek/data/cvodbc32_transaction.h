#pragma once
// One transaction of a connection, for the steps that must change all or
// nothing.

#include "cvodbc32.h"

namespace quarnel {

// Whether the last Commit() of the connection committed: the connection is
// open and the commit did not fail (Commit never raises; it falls back to the
// driver's transaction end, and only when that fails too is the commit lost).
bool ODBCCommitSucceeded(const TODBCConnection& Connection);

// Begins by switching the connection's auto-commit off, which raises, with
// nothing run, when the driver refuses. Commit() commits what ran. Unless it
// did, and nothing ran after it, the destruction rolls back, also when the
// work raised; then it switches auto-commit on again. The destruction never
// raises. For a connection in auto-commit mode, as the program keeps them.
class TODBCTransaction {
 public:
  explicit TODBCTransaction(TODBCConnection& Connection);
  ~TODBCTransaction();
  TODBCTransaction(const TODBCTransaction&) = delete;
  TODBCTransaction& operator=(const TODBCTransaction&) = delete;

  // Commits (TODBCConnection::Commit). True when what ran is committed; false
  // when the commit failed, whose error the connection holds.
  bool Commit();

 private:
  // The driver's rollback. One the driver refuses leaves the work open on the
  // connection, where switching auto-commit on would commit it: the driver
  // connection is closed instead, and the server discards the work.
  void RollBack();

  TODBCConnection& connection_;
  bool committed_ = false;
  // A loss of uncommitted work that the connection held before the
  // transaction began, and that a later commit is still to report.
  bool lostBefore_;
};

}  // namespace quarnel
