/*
 * Wraps libpq. Conn owns one server connection and runs statements singly, as one simple-protocol
 * string, or pipelined with a per-connection cache of prepared statements; every failure surfaces
 * as PgError carrying a SQLSTATE. Pool hands out connections through Lease, whose destructor
 * returns them via give_back, which first rolls back a leftover transaction or reconnects a broken
 * connection. Tx begins on construction and rolls back in its destructor unless commit()
 * completed.
 */
#include "db.hpp"

#include <optional>

namespace qb {

// Prefers the server's message and SQLSTATE from the result; without a result or a state it falls
// back to the connection's message and the connection-failure code 08006.
static PgError error_from(PGconn* c, PGresult* r) {
  auto field = [&](int code) -> std::string {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? v : "";
  };
  std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = c ? PQerrorMessage(c) : "database error";
  std::string state = field(PG_DIAG_SQLSTATE);
  if (state.empty()) state = "08006";
  return PgError(message, state, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

Conn::Conn(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())), conninfo_(conninfo) {
  if (PQstatus(c_) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c_);
    PQfinish(c_);
    c_ = nullptr;
    throw PgError("could not connect to the database: " + msg, "08006", "", "");
  }
  PQsetNoticeProcessor(
      c_, [](void*, const char*) {}, nullptr);
  // Results are read as UTC whatever the server default is; the outcome of this setting is not
  // checked.
  PQclear(PQexec(c_, "set timezone = 'UTC'"));
}

Conn::~Conn() {
  if (c_) PQfinish(c_);
}

Result Conn::exec(const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // An empty optional becomes SQL NULL; every value is sent as text and the server infers its
  // type.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(c_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  auto status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    PgError e = error_from(c_, r);
    PQclear(r);
    throw e;
  }
  return Result(r);
}

namespace {
constexpr std::size_t kMaxPrepared = 512;
}

std::vector<Result> Conn::pipeline(const std::vector<Statement>& statements) {
  if (!PQenterPipelineMode(c_)) throw error_from(c_, nullptr);
  std::optional<PgError> failure;
  std::vector<Result> results;
  results.reserve(statements.size());
  // What each answer belongs to: a statement, or the preparing of one
  // (with its text, to forget it if the server refused it).
  std::vector<const std::string*> preparing;
  for (const auto& st : statements) {
    std::vector<const char*> values;
    values.reserve(st.params.size());
    for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
    auto it = prepared_.find(st.sql);
    // Once 512 texts are cached, new texts are sent unprepared rather than evicting old entries.
    if (it == prepared_.end() && prepared_.size() < kMaxPrepared) {
      std::string name = "qb_" + std::to_string(next_name_++);
      if (!PQsendPrepare(c_, name.c_str(), st.sql.c_str(), int(values.size()), nullptr)) {
        failure = error_from(c_, nullptr);
        break;
      }
      it = prepared_.emplace(st.sql, std::move(name)).first;
      // The pointer is the map's own key, which stays valid while the entry exists, so the
      // prepare's answer can be matched back to its text.
      preparing.push_back(&it->first);
    }
    int sent = it != prepared_.end()
                   ? PQsendQueryPrepared(c_, it->second.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0)
                   : PQsendQueryParams(c_, st.sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr,
                                       0);
    if (!sent) {
      failure = error_from(c_, nullptr);
      break;
    }
    preparing.push_back(nullptr);
  }
  // The sync is sent even after a send failure, so the server closes the pipeline and the answers
  // already queued can be drained.
  bool synced = PQpipelineSync(c_) == 1;
  if (!synced && !failure) failure = error_from(c_, nullptr);
  // Every request answers with its result and a null; the sync answers with
  // one result of its own.
  std::vector<std::string> refused;
  for (std::size_t i = 0; synced && i < preparing.size(); ++i) {
    PGresult* r = PQgetResult(c_);
    if (!r) break;
    auto status = PQresultStatus(r);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    // Example: a new text followed by a cached one gives entries [text, null, null], that is one
    // prepare answer and then two statement answers.
    if (preparing[i]) {
      if (!ok) refused.push_back(*preparing[i]);
    } else if (ok) {
      results.emplace_back(r);
      r = nullptr;
    }
    if (!ok) {
      // The first real error wins; statements the server skipped after it report
      // PGRES_PIPELINE_ABORTED and only yield 25P02 when nothing better was seen.
      if (!failure && status != PGRES_PIPELINE_ABORTED) failure = error_from(c_, r);
      if (!failure) failure = PgError("a statement was skipped", "25P02", "", "");
    }
    if (r) PQclear(r);
    while (PGresult* extra = PQgetResult(c_)) PQclear(extra);
  }
  if (synced) {
    // Up to and including the sync's own result.
    while (PGresult* r = PQgetResult(c_)) {
      bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
      PQclear(r);
      if (sync) break;
    }
  }
  // Refused texts are forgotten, so a later call prepares them again instead of using a name the
  // server never created.
  for (const auto& sql : refused) prepared_.erase(sql);
  if (!PQexitPipelineMode(c_) && !failure) failure = error_from(c_, nullptr);
  if (failure) throw *failure;
  return results;
}

void Conn::run(const std::string& sql) {
  PGresult* r = PQexec(c_, sql.c_str());
  auto status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    PgError e = error_from(c_, r);
    PQclear(r);
    // Drain further results of a multi-statement string.
    while (PGresult* more = PQgetResult(c_)) PQclear(more);
    throw e;
  }
  PQclear(r);
}

// A connection still in pipeline mode counts as unhealthy, so it is not returned to the idle list.
bool Conn::healthy() const { return c_ && PQstatus(c_) == CONNECTION_OK && PQpipelineStatus(c_) == PQ_PIPELINE_OFF; }

void Conn::reset_if_needed() {
  if (!c_) return;
  if (PQstatus(c_) != CONNECTION_OK) {
    // A new session on the server: nothing is prepared there.
    prepared_.clear();
    PQreset(c_);
    if (PQstatus(c_) == CONNECTION_OK) PQclear(PQexec(c_, "set timezone = 'UTC'"));
    return;
  }
  // A transaction left open or aborted by the previous holder is rolled back, so the next holder
  // starts outside any transaction.
  if (PQtransactionStatus(c_) != PQTRANS_IDLE) PQclear(PQexec(c_, "rollback"));
}

Pool::Pool(std::string conninfo, std::size_t size) : conninfo_(std::move(conninfo)), size_(size) {}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(m_);
  for (;;) {
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(c));
    }
    // Connecting happens outside the lock because it can be slow; created_ counts the connection
    // in advance, so concurrent callers stay within size_.
    if (created_ < size_) {
      ++created_;
      lock.unlock();
      try {
        return Lease(this, std::make_unique<Conn>(conninfo_));
      } catch (...) {
        lock.lock();
        --created_;
        cv_.notify_one();
        throw;
      }
    }
    cv_.wait(lock);
  }
}

void Pool::give_back(std::unique_ptr<Conn> c) {
  // Done before taking the lock, because it may talk to the server.
  c->reset_if_needed();
  std::lock_guard lock(m_);
  if (c->healthy()) {
    idle_.push_back(std::move(c));
  } else {
    --created_;
  }
  // Either an idle connection or a free slot is now available, so one waiter is woken.
  cv_.notify_one();
}

Pool::Lease::~Lease() {
  if (conn_) pool_->give_back(std::move(conn_));
}

Tx::Tx(Conn& c, bool read_only) : c_(c) { c_.run(read_only ? "begin read only" : "begin"); }

Tx::~Tx() {
  if (!done_) {
    try {
      // Errors are swallowed because a destructor must not throw; if commit threw, done_ is still
      // false and this rollback is attempted.
      c_.run("rollback");
    } catch (...) {
    }
  }
}

void Tx::commit() {
  c_.run("commit");
  done_ = true;
}

}  // namespace qb
