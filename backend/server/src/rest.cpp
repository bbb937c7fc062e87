/*
 * Serves the REST part of the gateway in PostgREST's manner: reads and writes on tables and calls
 * of public functions, answered with PostgREST-style errors. handle_rest checks the API key,
 * resolves the caller and refuses any schema profile but public. It then sends the path either to
 * rpc_request or to table_request. Both look their target up in the database catalogue through
 * short-lived caches, build SQL from it and run that SQL as the caller through run_as on a pooled
 * connection. Database errors become HTTP statuses through status_for_sqlstate; Prefer and Accept
 * headers decide whether rows are returned, counted, rolled back or unwrapped to one object.
 */
#include "rest.hpp"

#include "json_depth.hpp"
#include "query.hpp"
#include "rest_plan.hpp"
#include "sql_ident.hpp"
#include "text.hpp"

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>

namespace qb {

// Specific SQLSTATEs are tested before their two-character classes, so 42P01 gives 404 and 23505
// gives 409, although classes 42 and 23 otherwise give 400. Example: 22P02 falls through to class
// 22 and gives 400, 08006 gives 503, and a code in no listed class gives 500.
unsigned status_for_sqlstate(const std::string& s, bool anonymous) {
  // A denied privilege tells an anonymous caller to sign in (401) and a signed-in one that it is
  // forbidden (403).
  if (s == "42501") return anonymous ? 401 : 403;
  if (s == "P0001") return 400;
  if (s == "P0002") return 404;
  if (s == "42P01" || s == "42883") return 404;
  if (s == "23503" || s == "23505") return 409;
  if (s == "25006") return 405;
  if (s == "40001" || s == "40P01") return 409;
  if (s.rfind("08", 0) == 0 || s.rfind("53", 0) == 0 || s.rfind("57", 0) == 0) return 503;
  std::string cls = s.substr(0, 2);
  if (cls == "22" || cls == "23" || cls == "42" || cls == "P0" || cls == "2B" || cls == "2F") return 400;
  return 500;
}

Response pg_error_response(const Request& req, const PgError& e, bool anonymous) {
  unsigned status = status_for_sqlstate(e.sqlstate, anonymous);
  // The database's own words about its state or a cancelled statement are
  // for the log, not for the client.
  if (e.sqlstate == "57014") {
    // Code 57014 is tested before the general 503 case, so the log names the method and the path
    // without its query string, and the client gets a message of its own.
    std::cerr << "backend: a statement ran out of time on " << req.method_string() << " "
              << req.target().substr(0, req.target().find('?')) << "\n";
    return pgrst_error(req, 503, e.sqlstate, "statement timeout");
  }
  if (status == 503) {
    std::cerr << "backend: database error " << e.sqlstate << " on " << req.method_string() << "\n";
    return pgrst_error(req, 503, e.sqlstate, "database unavailable");
  }
  // Empty detail and hint go out as JSON null rather than as empty strings.
  auto opt = [](const std::string& v) { return v.empty() ? nlohmann::json(nullptr) : nlohmann::json(v); };
  return pgrst_error(req, status, e.sqlstate, e.what(), opt(e.detail), opt(e.hint));
}

namespace {

// Catalogue answers are kept briefly: most requests name the same few tables
// and functions, and a schema change is seen within a second or two.
template <typename V>
class ShortCache {
 public:
  // An entry older than two seconds counts as missing, but it stays in the map until it is
  // overwritten or cleared.
  std::optional<V> get(const std::string& key) {
    std::lock_guard lock(m_);
    auto it = items_.find(key);
    if (it == items_.end() || std::chrono::steady_clock::now() - it->second.first > std::chrono::seconds(2))
      return std::nullopt;
    return it->second.second;
  }
  void put(const std::string& key, V value) {
    std::lock_guard lock(m_);
    // Past 1000 entries the whole map is dropped instead of one entry being evicted, which bounds
    // the size without per-entry bookkeeping.
    if (items_.size() > 1000) items_.clear();
    items_[key] = {std::chrono::steady_clock::now(), std::move(value)};
  }

 private:
  std::mutex m_;
  std::map<std::string, std::pair<std::chrono::steady_clock::time_point, V>> items_;
};

std::vector<TableColumn> load_table_columns(Conn& c, const std::string& table);

// Columns of a table or view in schema public, in order; empty when unknown.
std::vector<TableColumn> table_columns(Conn& c, const std::string& table) {
  // All threads share this static; ShortCache's mutex guards it. Empty results are not cached, so
  // an unknown table is looked up again every time and a newly created one is seen at once.
  static ShortCache<std::vector<TableColumn>> cache;
  if (auto hit = cache.get(table)) return *hit;
  auto cols = load_table_columns(c, table);
  if (!cols.empty()) cache.put(table, cols);
  return cols;
}

std::vector<TableColumn> load_table_columns(Conn& c, const std::string& table) {
  // Covers ordinary, partitioned and foreign tables and both kinds of view; system and dropped
  // columns are left out, and format_type keeps type modifiers in the type text.
  auto r = c.exec(
      "select a.attname::text, format_type(a.atttypid, a.atttypmod) from pg_attribute a "
      "join pg_class t on t.oid = a.attrelid join pg_namespace n on n.oid = t.relnamespace "
      "where n.nspname = 'public' and t.relname = $1 and t.relkind in ('r','v','m','p','f') "
      "and a.attnum > 0 and not a.attisdropped order by a.attnum",
      {table});
  std::vector<TableColumn> cols;
  for (int i = 0; i < r.rows(); ++i) cols.push_back({r.get(i, 0), r.get(i, 1)});
  return cols;
}

struct Prefer {
  std::string ret;  // representation | minimal | headers-only | ""
  bool count_exact = false;
  bool rollback = false;
};

Prefer parse_prefer(const Request& req) {
  Prefer p;
  auto range = req.equal_range("Prefer");
  for (auto field = range.first; field != range.second; ++field) {
    std::string v(field->value());
    std::size_t pos = 0;
    // pos may reach one past the end, so a value ending in a comma, or an empty value, still
    // yields a final empty item before the loop stops.
    while (pos <= v.size()) {
      auto comma = v.find(',', pos);
      if (comma == std::string::npos) comma = v.size();
      std::string item = trim(std::string_view(v).substr(pos, comma - pos));
      // When several return= items appear, the last one wins.
      if (item.rfind("return=", 0) == 0) p.ret = item.substr(7);
      // Every count preference, planned and estimated included, asks for the exact count.
      if (item == "count=exact" || item == "count=planned" || item == "count=estimated") p.count_exact = true;
      if (item == "tx=rollback") p.rollback = true;
      pos = comma + 1;
    }
  }
  return p;
}

bool wants_object(const Request& req) {
  return req[http::field::accept].find("application/vnd.pgrst.object+json") != std::string_view::npos;
}

std::string content_range(long long offset, long long n, std::optional<long long> total) {
  std::string t = total ? std::to_string(*total) : "*";
  if (n == 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + n - 1) + "/" + t;
}

// Answer for a result set given as a JSON array text and its row count.
Response rows_response(const RequestContext& ctx, unsigned ok_status, const std::string& json_rows, long long n,
                       long long offset, std::optional<long long> total) {
  if (wants_object(ctx.req)) {
    // Asking for one object is answered with 406 unless exactly one row came back.
    if (n != 1)
      return pgrst_error(ctx.req, 406, "PGRST116", "Cannot coerce the result to a single JSON object",
                         "The result contains " + std::to_string(n) + " rows");
    auto arr = nlohmann::json::parse(json_rows);
    auto res = make_response(ctx.req, ok_status, arr.at(0).dump(), "application/vnd.pgrst.object+json; charset=utf-8");
    res.set(http::field::content_range, content_range(offset, n, total));
    return res;
  }
  auto res = make_response(ctx.req, ok_status, json_rows);
  res.set(http::field::content_range, content_range(offset, n, total));
  return res;
}

struct Body {
  nlohmann::json json;
  std::optional<Response> error;
};

Body parse_json_body(const RequestContext& ctx) {
  Body b;
  auto ct = to_lower(ctx.req[http::field::content_type]);
  // A missing Content-Type is taken as JSON; any other type that does not mention application/json
  // gets 415.
  if (!ct.empty() && ct.find("application/json") == std::string::npos)
    b.error = pgrst_error(ctx.req, 415, "PGRST107", "The request's content type is not supported");
  else {
    // The nesting depth is checked before parsing, and the non-throwing parse marks bad text as
    // discarded, so both cases end in the same 400.
    b.json = json_depth_ok(ctx.req.body()) ? nlohmann::json::parse(ctx.req.body(), nullptr, false)
                                           : nlohmann::json(nlohmann::json::value_t::discarded);
    if (b.json.is_discarded()) b.error = pgrst_error(ctx.req, 400, "PGRST102", "Empty or invalid json");
  }
  return b;
}

TableAction table_action(http::verb method) {
  switch (method) {
    case http::verb::get:
    case http::verb::head: return TableAction::read;
    case http::verb::post: return TableAction::insert;
    case http::verb::patch: return TableAction::update;
    case http::verb::delete_: return TableAction::remove;
    default: return TableAction::unsupported;
  }
}

Response table_request(Gateway& gw, const RequestContext& ctx, const Caller& caller, const std::string& table) {
  TableRequest request;
  request.table = table;
  request.query = parse_table_query(ctx.query);
  request.action = table_action(ctx.req.method());
  Prefer prefer = parse_prefer(ctx.req);
  request.represent = prefer.ret == "representation";
  request.count = prefer.count_exact;
  request.max_rows = gw.cfg.max_rows;
  if (request.action == TableAction::insert || request.action == TableAction::update) {
    // The body is parsed before a pooled connection is taken, so a refused body never holds one.
    Body body = parse_json_body(ctx);
    if (body.error) return *body.error;
    request.body = std::move(body.json);
  }

  auto lease = gw.pool.acquire();
  // Columns are empty for a table that is not known, and the planner decides how to refuse that
  // case.
  auto planned = plan_table_request(request, table_columns(*lease, table));
  if (const auto* refused = std::get_if<PlanError>(&planned))
    return pgrst_error(ctx.req, refused->status, refused->code, refused->message);
  TablePlan& plan = std::get<TablePlan>(planned);

  std::vector<Statement> work{std::move(plan.rows)};
  bool counted = plan.count.has_value();
  if (counted) work.push_back(std::move(*plan.count));
  // The row statement always comes first and the count second, which is why results 0 and 1 are
  // read below; the last argument is false when Prefer carries tx=rollback.
  auto results = run_as(gw, *lease, caller, std::string(ctx.req.method_string()), ctx.path, std::move(work),
                        !prefer.rollback);
  const Result& r = results.at(0);
  // The row statement's first row holds all rows as one JSON array text in column 0 and their
  // count in column 1.
  std::string rows = r.get(0, 0);
  long long n = std::stoll(r.get(0, 1));
  std::optional<long long> total;
  if (counted) total = std::stoll(results.at(1).get(0, 0));
  // A write without return=representation sends no body: 201 if the plan says so, otherwise 204,
  // with a Content-Range counted from 0.
  if (request.action != TableAction::read && !request.represent) {
    auto res = empty_response(ctx.req, plan.ok_status == 201 ? 201 : 204);
    res.set(http::field::content_range, content_range(0, n, std::nullopt));
    return res;
  }
  auto res = rows_response(ctx, plan.ok_status, rows, n, request.query.offset.value_or(0), total);
  // HEAD is answered like GET and then stripped of its body; prepare_payload sets the length
  // headers again for the empty body.
  if (ctx.req.method() == http::verb::head) res.body().clear(), res.prepare_payload();
  return res;
}

struct FnArg {
  std::string name, type;
  bool has_default = false;
};

struct FnInfo {
  bool returns_set = false, returns_void = false;
  std::vector<FnArg> args;
};

std::vector<FnInfo> load_functions(Conn& c, const std::string& name);

// Caches the same way as table_columns, with its own static cache.
std::vector<FnInfo> find_functions(Conn& c, const std::string& name) {
  static ShortCache<std::vector<FnInfo>> cache;
  if (auto hit = cache.get(name)) return *hit;
  auto fns = load_functions(c, name);
  if (!fns.empty()) cache.put(name, fns);
  return fns;
}

std::vector<FnInfo> load_functions(Conn& c, const std::string& name) {
  // Returns one row per ordinary function of this name in public: whether it returns a set,
  // whether it returns void, how many arguments have defaults, and its arguments as a JSON array
  // of name, type and mode in declaration order. When proargmodes is null, all arguments are
  // treated as input.
  auto r = c.exec(
      "select p.proretset, p.prorettype = 'pg_catalog.void'::regtype, p.pronargdefaults, "
      "coalesce((select json_agg(json_build_object('name', a.name, 'type', format_type(a.type, null), 'mode', a.mode) "
      "  order by a.ord)::text from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), "
      "  coalesce(p.proargmodes, array_fill('i'::\"char\", array[p.pronargs::int])), p.proargnames) "
      "  with ordinality a(type, mode, name, ord)), '[]') "
      "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
      "where n.nspname = 'public' and p.proname = $1 and p.prokind = 'f'",
      {name});
  std::vector<FnInfo> out;
  for (int i = 0; i < r.rows(); ++i) {
    FnInfo f;
    f.returns_set = r.get(i, 0) == "t";
    f.returns_void = r.get(i, 1) == "t";
    int ndefaults = std::stoi(r.get(i, 2));
    auto args = nlohmann::json::parse(r.get(i, 3));
    for (auto& a : args) {
      std::string mode = a.value("mode", "i");
      // Only in, inout and variadic arguments can be passed; out and table arguments are skipped.
      if (mode != "i" && mode != "b" && mode != "v") continue;
      f.args.push_back({a["name"].is_string() ? a["name"].get<std::string>() : "", a["type"].get<std::string>()});
    }
    // Defaults belong to the last ndefaults passable arguments: with 3 arguments and 1 default,
    // only index 2 gets has_default.
    for (int k = int(f.args.size()) - ndefaults; k < int(f.args.size()); ++k)
      if (k >= 0) f.args[k].has_default = true;
    out.push_back(std::move(f));
  }
  return out;
}

Response rpc_request(Gateway& gw, const RequestContext& ctx, const Caller& caller, const std::string& fn) {
  if (ctx.req.method() != http::verb::post)
    return pgrst_error(ctx.req, 405, "PGRST101", "Only POST is supported for functions");
  nlohmann::json args = nlohmann::json::object();
  // A blank body means a call without arguments.
  if (!trim(ctx.req.body()).empty()) {
    auto body = parse_json_body(ctx);
    if (body.error) return *body.error;
    args = body.json;
  }
  if (!args.is_object()) return pgrst_error(ctx.req, 400, "PGRST102", "An object of named arguments was expected");

  std::string keys;
  for (auto& [k, v] : args.items()) keys += (keys.empty() ? "" : ", ") + k;

  auto lease = gw.pool.acquire();
  Conn& c = *lease;
  const FnInfo* match = nullptr;
  auto candidates = find_functions(c, fn);
  // A candidate fits when every given key names one of its arguments and every argument without a
  // default is given; the first fit in catalogue order wins.
  for (auto& f : candidates) {
    bool ok = true;
    for (auto& [k, v] : args.items()) {
      bool found = false;
      for (auto& a : f.args) found = found || a.name == k;
      ok = ok && found;
    }
    for (auto& a : f.args)
      if (!a.has_default && !args.contains(a.name)) ok = false;
    if (ok) {
      match = &f;
      break;
    }
  }
  if (!match)
    return pgrst_error(ctx.req, 404, "PGRST202",
                       "Could not find the function public." + fn + "(" + keys + ") in the schema cache");
  // A list or an object given for a text argument would arrive as its JSON
  // text; nobody means that.
  for (auto& a : match->args) {
    // The check applies only to arguments of type text or character varying; other types are left
    // to the database's conversion.
    if (!args.contains(a.name) || (a.type != "text" && a.type != "character varying")) continue;
    const auto& v = args[a.name];
    if (!v.is_string() && !v.is_null())
      return pgrst_error(ctx.req, 400, "22023", "INVALID_ARGUMENT", "Argument " + a.name + " must be a string");
  }

  std::vector<Param> params;
  std::string call = "public." + quote_ident(fn) + "(";
  std::string record;
  bool first = true;
  // Example: {"room":"a","n":2} against (room text, n integer) builds a call with room => _a.room,
  // n => _a.n and a record of room text, n integer, with each name passed through quote_ident.
  for (auto& a : match->args) {
    if (!args.contains(a.name)) continue;
    if (!first) call += ", ", record += ", ";
    first = false;
    call += quote_ident(a.name) + " => _a." + quote_ident(a.name);
    record += quote_ident(a.name) + " " + a.type;
  }
  call += ")";
  std::string from;
  if (!record.empty()) {
    // The whole argument object becomes the single parameter, and json_to_record converts each
    // field to its declared argument type.
    params.emplace_back(args.dump());
    from = " from json_to_record($1::json) as _a(" + record + ")";
  }
  // Void functions are just called, set-returning ones are gathered into one JSON array ('[]' when
  // there are no rows), and the rest become one JSON value through to_json; for sets,
  // from.substr(6) drops the leading " from " so the record can precede the lateral call.
  std::string sql;
  if (match->returns_void) {
    sql = "select " + call + from;
  } else if (match->returns_set) {
    // Arguments come from the record in the same FROM list.
    sql = "select coalesce(json_agg(_f), '[]')::text from " + (record.empty() ? std::string() : from.substr(6) + ", ") +
          "lateral " + call + " _f";
  } else {
    sql = "select to_json(" + call + ")::text" + from;
  }

  auto results = run_as(gw, c, caller, "POST", ctx.path, {{sql, std::move(params)}});
  const Result& r = results.at(0);
  if (match->returns_void) return empty_response(ctx.req, 204);
  // A SQL null result is sent as the JSON text null.
  std::string out = r.null(0, 0) ? "null" : r.get(0, 0);
  // A set asked for as one object goes through rows_response, which refuses any row count other
  // than one.
  if (wants_object(ctx.req) && match->returns_set) {
    auto arr = nlohmann::json::parse(out);
    return rows_response(ctx, 200, out, (long long)arr.size(), 0, std::nullopt);
  }
  return make_response(ctx.req, 200, out);
}

}  // namespace

// The key is checked first, then the caller is resolved, then profiles are checked, and only after
// that is the database touched.
Response handle_rest(Gateway& gw, const RequestContext& ctx, std::string_view sub) {
  KeyKind kind;
  if (auto err = check_apikey(gw, ctx, kind)) return *err;
  Caller caller;
  if (auto err = resolve_caller(gw, ctx, kind, caller)) return *err;
  for (auto h : {"Accept-Profile", "Content-Profile"}) {
    auto v = ctx.req[h];
    if (!v.empty() && v != "public")
      return pgrst_error(ctx.req, 406, "PGRST106", "The schema must be one of the following: public");
  }
  // The peer address is set after resolve_caller, so whatever that call put there is replaced.
  caller.address = ctx.peer.ip;
  bool anonymous = caller.role == "anon";
  try {
    std::string name(sub);
    // Only names that pass is_plain_identifier reach the catalogue lookups; any other name gets a
    // 404 like a missing function or table.
    if (name.rfind("rpc/", 0) == 0) {
      name = name.substr(4);
      if (!is_plain_identifier(name))
        return pgrst_error(ctx.req, 404, "PGRST202",
                           "Could not find the function public." + name + " in the schema cache");
      return rpc_request(gw, ctx, caller, name);
    }
    if (!is_plain_identifier(name))
      return pgrst_error(ctx.req, 404, "PGRST205",
                         "Could not find the table 'public." + name + "' in the schema cache");
    return table_request(gw, ctx, caller, name);
  } catch (const QueryError& e) {
    // A malformed query string is answered with 400 PGRST100 and its details.
    return pgrst_error(ctx.req, 400, "PGRST100", e.what(), e.details);
  } catch (const PgError& e) {
    return pg_error_response(ctx.req, e, anonymous);
  }
}

}  // namespace qb
