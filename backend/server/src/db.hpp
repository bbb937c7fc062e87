#pragma once
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qb {

struct PgError : std::runtime_error {
  std::string sqlstate, detail, hint;
  PgError(std::string message, std::string state, std::string detail_, std::string hint_)
      : std::runtime_error(message), sqlstate(std::move(state)), detail(std::move(detail_)), hint(std::move(hint_)) {}
};

class Result {
 public:
  explicit Result(PGresult* r) : r_(r, PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  bool null(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
  std::string get(int row, int col) const {
    if (row < 0 || row >= rows() || col < 0 || col >= PQnfields(r_.get()))
      throw std::out_of_range("no such row or column in a database result");
    return std::string(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
  }
  std::optional<std::string> opt(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return get(row, col);
  }

 private:
  std::shared_ptr<PGresult> r_;
};

using Param = std::optional<std::string>;

struct Statement {
  std::string sql;
  std::vector<Param> params;
};

class Conn {
 public:
  explicit Conn(const std::string& conninfo);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  Result exec(const std::string& sql, const std::vector<Param>& params = {});
  void run(const std::string& sql);  // simple protocol: several statements
  // Sends every statement before reading any answer: one round trip for all.
  // After a failure the rest are skipped and the first error is thrown.
  std::vector<Result> pipeline(const std::vector<Statement>& statements);
  bool healthy() const;
  void reset_if_needed();
  PGconn* raw() { return c_; }

 private:
  PGconn* c_;
  std::string conninfo_;
  // Statements this connection has prepared, by their text. Every statement
  // we build answers with fixed result types, so a plan never has to change
  // its result's shape.
  std::unordered_map<std::string, std::string> prepared_;
  std::uint64_t next_name_ = 0;
};

class Pool {
 public:
  Pool(std::string conninfo, std::size_t size);
  class Lease {
   public:
    Lease(Pool* p, std::unique_ptr<Conn> c) : pool_(p), conn_(std::move(c)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Conn* operator->() { return conn_.get(); }
    Conn& operator*() { return *conn_; }

   private:
    Pool* pool_;
    std::unique_ptr<Conn> conn_;
  };
  Lease acquire();
  const std::string& conninfo() const { return conninfo_; }

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Conn> c);
  std::string conninfo_;
  std::size_t size_, created_ = 0;
  std::vector<std::unique_ptr<Conn>> idle_;
  std::mutex m_;
  std::condition_variable cv_;
};

// A transaction that rolls back unless committed.
class Tx {
 public:
  Tx(Conn& c, bool read_only = false);
  ~Tx();
  void commit();
  Conn& conn() { return c_; }

 private:
  Conn& c_;
  bool done_ = false;
};

}  // namespace qb
