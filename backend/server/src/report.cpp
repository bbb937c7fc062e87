/*
 * Builds a plain-text class report for one session and delivers it by SMTP or drops it into an
 * outbox directory. handle_send_report checks the caller's token, the JSON body, the recipients
 * and session ownership, then the mail settings, the rate limit and the time zone, in that order.
 * Only after all of these pass does it call build_report, which reads the session, its questions
 * and its polls over the same leased connection. The lease is then released, and the message goes
 * either to smtp_send or to write_outbox, depending on the SMTP setup.
 */
#include "report.hpp"
#include "report_language.hpp"
#include "report_polls.hpp"

#include "crypto.hpp"
#include "json_depth.hpp"
#include "mail.hpp"
#include "report_rules.hpp"
#include "smtp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace qb {

namespace {

// Every error reply has the same shape, a JSON object {"error": code} sent with the given HTTP
// status.
Response fail(const Request& req, unsigned status, const char* code) {
  return json_response(req, status, {{"error", code}});
}

// Accepts exactly 36 characters, with dashes at positions 8, 13, 18 and 23 and hex digits of
// either case everywhere else.
bool is_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

std::string format_code(const std::string& code) {
  // Splits a six-character code in the middle, so "ABC123" becomes "ABC-123"; a code of any other
  // length is returned unchanged.
  return code.size() == 6 ? code.substr(0, 3) + "-" + code.substr(3) : code;
}

// A reply of several lines stays under its label in a plain-text mail.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  // For example, "a\nb" with indent "   " gives "a\n   b"; a trailing newline leaves the indent
  // dangling at the end.
  for (char ch : text) {
    out.push_back(ch);
    if (ch == '\n') out += indent;
  }
  return out;
}

// Subject and body are copied into the MailMessage by the handler.
struct Report {
  std::string subject, body;
};

// Under a heading, as many dashes as it has characters.
std::string underline(const std::string& heading) {
  std::size_t n = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so it counts code points:
  // "Übersicht" is 10 bytes and gets 9 dashes.
  for (unsigned char ch : heading) n += (ch & 0xC0) != 0x80;
  return std::string(n, '-');
}

// The report in the teacher's language `lang`, or in English as it always was without one.
Report build_report(Conn& c, const std::string& session_id, const std::string& zone, const ReportLanguage* lang) {
  const ReportRules& rules = report_rules();
  auto s = c.exec(
      // texts in NFC, as the PDF report writes them, so that both read alike character for character
      "select code, normalize(title, NFC), to_char(created_at at time zone $2, 'FMDay, FMDD FMMonth YYYY'), "
      "to_char(created_at at time zone $2, 'HH24:MI'), to_char(closed_at at time zone $2, 'HH24:MI'), "
      "to_char(created_at at time zone $2, 'FMDD FMMonth YYYY'), extract(epoch from created_at) * 1000, "
      "extract(epoch from closed_at) * 1000 from public.sessions where id = $1::uuid",
      {session_id, zone});
  // Title and closing time are read as optional values; the code and both dates are read as
  // present.
  std::string code = format_code(s.get(0, 0));
  auto title = s.opt(0, 1);
  std::string long_date = s.get(0, 2), start = s.get(0, 3), short_date = s.get(0, 5);
  auto end = s.opt(0, 4);
  // With a language, the epoch-millisecond columns 6 and 7 are formatted by the language instead
  // of by PostgreSQL's English to_char names; a missing closed_at keeps end empty.
  if (lang) {
    double created = std::stod(s.get(0, 6));
    long_date = lang->long_date(created, zone);
    short_date = lang->short_date(created, zone);
    start = lang->clock(created, zone);
    if (auto closed = s.opt(0, 7)) end = lang->clock(std::stod(*closed), zone);
  }
  // Only active and answered questions are listed, in the order given by rules.order_by, which is
  // appended to the SQL text itself.
  auto q = c.exec(
      "select normalize(body, NFC), status, votes_count, to_char(created_at at time zone $2, 'HH24:MI'), "
      "normalize(reply, NFC), extract(epoch from created_at) * 1000 from public.questions "
      "where session_id = $1::uuid and status in ('active', 'answered') order by " +
          rules.order_by,
      {session_id, zone});
  // The first count covers both hidden and pending questions; the second counts the pending ones
  // alone.
  auto held = c.exec(
      "select count(*), count(*) filter (where status = 'pending') from public.questions "
      "where session_id = $1::uuid and status in ('hidden', 'pending')",
      {session_id});
  long long hidden = std::stoll(held.get(0, 0)), pending = std::stoll(held.get(0, 1));
  long long answered = 0, votes = 0;
  for (int i = 0; i < q.rows(); ++i) {
    if (q.get(i, 1) == "answered") ++answered;
    votes += std::stoll(q.get(i, 2));
  }
  // In English this reads as "09:00 - 10:15", or just "09:00" when there is no closing time; the
  // language version uses its timeRange message.
  const std::string when = lang ? (end ? lang->text("report.timeRange", {{"start", start}, {"end", *end}}) : start)
                                : start + (end ? " - " + *end : std::string());
  // For example, 5 listed with 2 answered gives 3 open.
  const long long listed = q.rows(), open = listed - answered;
  // Every text of the database goes in as an argument, never as a message.
  auto say = [&](const char* key, const MessageArgs& args, std::string english) {
    return lang ? lang->text(key, args) : english;
  };
  auto count = [&](long long n) { return lang ? lang->count(n) : std::to_string(n); };
  std::string b;
  b += say("email.title", {}, "Quillora class report") + "\n\n";
  if (title && !title->empty()) b += say("email.class", {{"title", *title}}, "Class: " + *title) + "\n";
  b += say("email.date", {{"date", long_date}, {"time", when}, {"zone", zone}},
           "Date: " + long_date + ", " + when + " (" + zone + ")") +
       "\n";
  b += say("email.code", {{"code", code}}, "Code: " + code) + "\n\n";
  // The summary receives both the raw numbers and their formatted text, so a catalogue message can
  // use either one.
  b += say("email.summary",
           {{"listed", listed},
            {"listedN", count(listed)},
            {"answered", count(answered)},
            {"open", count(open)},
            {"votes", votes},
            {"votesN", count(votes)}},
           rules.summary_line({listed, answered, open, votes})) +
       "\n\n";
  const std::string heading = say("report.heading", {}, rules.heading);
  b += heading + "\n" + underline(heading) + "\n";
  if (q.rows() == 0) b += say("report.empty", {}, rules.empty) + "\n";
  for (int i = 0; i < q.rows(); ++i) {
    long long n = std::stoll(q.get(i, 2));
    const std::string& status = q.get(i, 1);
    // Questions are numbered from 1 in the order of the query.
    b += "\n" + count(i + 1) + ". " + q.get(i, 0) + "\n";
    if (lang) {
      std::string word = lang->text(status == "answered" ? "report.status.answered" : "report.status.open");
      std::string asked = lang->clock(std::stod(q.get(i, 5)), zone);
      b += "   " + lang->text("email.row", {{"votes", n}, {"n", lang->count(n)}, {"status", word}, {"time", asked}});
    } else {
      // The English row takes its time from the to_char column 3, while the language row above
      // formats the epoch in column 5.
      b += "   " + rules.count_of(n, rules.vote) + " | " + rules.status_word(status) + " | asked at " + q.get(i, 3);
    }
    b += "\n";
    if (auto reply = q.opt(i, 4))
      b += "   " + say("report.reply", {}, rules.reply) + " " + indented(*reply, "   ") + "\n";
  }
  // The note appears only when something was held back; if any held question is still pending, the
  // held-note key is chosen over the hidden-note key.
  if (hidden > 0)
    b += "\n" +
         say(pending > 0 ? "report.heldNote" : "report.hiddenNote", {{"count", hidden}, {"n", count(hidden)}},
             rules.hidden_text(hidden, pending)) +
         "\n";
  // coalesce yields '[]' for a session without polls; parsing with exceptions turned off gives a
  // discarded value for unparsable text instead of throwing.
  auto polls = c.exec(
      "select coalesce(jsonb_agg(private.poll_json_as(id, true) order by created_at, id), '[]')::text "
      "from public.polls where session_id = $1::uuid",
      {session_id});
  std::string section = polls_section(nlohmann::json::parse(polls.get(0, 0), nullptr, false), lang);
  if (!section.empty()) b += "\n" + section;
  b += "\n" + say("report.footer", {}, rules.footer) + "\n";
  return {say("email.subject", {{"date", short_date}, {"code", code}}, "Quillora report: " + short_date + " " + code),
          b};
}

// Writes to a hidden temporary name with O_EXCL, syncs it, then renames it, so the final name only
// ever shows a complete file; on any failure the temporary is removed and the call throws.
void write_outbox(const std::filesystem::path& dir, const std::string& name, const std::string& message) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  auto tmp = dir / ("." + name + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw std::runtime_error("cannot write to the outbox");
  // A single write call is used, and a short write counts as failure.
  bool ok = ::write(fd, message.data(), message.size()) == ssize_t(message.size());
  // fsync runs even after a failed write, and its result is combined with the earlier one.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), (dir / name).c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write to the outbox");
  }
}

}  // namespace

// Each check returns early, so later steps such as the database lookups, the rate counter and the
// mail settings only run for requests that passed the earlier ones.
Response handle_send_report(Gateway& gw, const RequestContext& ctx) {
  const Request& req = ctx.req;
  auto token = bearer_token(req);
  if (!token) return fail(req, 401, "unauthorized");
  auto caller = caller_from_token(gw, *token);
  if (!caller || caller->user_id.empty()) return fail(req, 401, "unauthorized");

  // The nesting depth is checked before parsing, and too deep a body is treated like unparsable
  // JSON.
  auto body = json_depth_ok(req.body()) ? nlohmann::json::parse(req.body(), nullptr, false)
                                        : nlohmann::json(nlohmann::json::value_t::discarded);
  if (body.is_discarded() || !body.is_object()) return fail(req, 400, "invalid_request");
  if (!body.contains("sessionId") || !body["sessionId"].is_string() || !body.contains("to") || !body["to"].is_string())
    return fail(req, 400, "invalid_request");
  std::string session_id = body["sessionId"].get<std::string>();
  std::string zone = body.contains("timeZone") && body["timeZone"].is_string() ? body["timeZone"].get<std::string>()
                                                                               : "UTC";
  // The teacher's language; English for a caller that names none or one without a catalogue.
  std::unique_ptr<const ReportLanguage> lang;
  // If find returns null, lang stays empty and the report is written in English.
  if (body.contains("language") && body["language"].is_string())
    lang = ReportLanguage::find(body["language"].get<std::string>());

  auto recipients = parse_recipients(body["to"].get<std::string>());
  if (recipients.error == RecipientError::invalid_email) return fail(req, 400, "invalid_email");
  if (recipients.error == RecipientError::too_many_recipients) return fail(req, 400, "too_many_recipients");

  // Held in an optional so the lease can be released before mailing.
  std::optional<Pool::Lease> lease(gw.pool.acquire());
  Conn& c = **lease;
  // A malformed id short-circuits before the uuid cast, and an id the caller does not own gives
  // the same 404 as one that does not exist.
  if (!is_uuid(session_id) ||
      c.exec("select 1 from public.sessions where id = $1::uuid and owner_id = $2::uuid", {session_id, caller->user_id})
              .rows() == 0)
    return fail(req, 404, "not_found");

  SmtpSettings smtp;
  SmtpSetup setup = smtp_settings(smtp, [](const char* n) -> const char* { return std::getenv(n); });
  const char* from = std::getenv("QUILLORA_MAIL_FROM");
  // A missing or empty QUILLORA_MAIL_FROM falls back to a fixed sender.
  std::string sender = from && *from ? from : "Quillora <reports@quillora.localhost>";
  auto envelope_from = envelope_address(sender);
  // Settings that cannot work are the operator's to fix: say so rather than write to the outbox.
  if (setup == SmtpSetup::invalid || (setup == SmtpSetup::ok && !envelope_from)) {
    std::cerr << "backend: report e-mail: the SMTP settings or QUILLORA_MAIL_FROM are not usable\n";
    return fail(req, 503, "not_configured");
  }

  // Counted in the database, per account and per address, so that neither
  // fresh accounts nor a restart start the count again.
  auto wait = std::stoll(
      c.exec("select private.report_send_wait($1::uuid, $2)", {caller->user_id, ctx.peer.ip}).get(0, 0));
  if (wait > 0) {
    auto res = fail(req, 429, "rate_limited");
    res.set(http::field::retry_after, std::to_string(wait));
    return res;
  }

  // Unknown zone names fall back to UTC; names come from the tz database.
  if (zone.size() > 64 || c.exec("select 1 from pg_timezone_names where name = $1", {zone}).rows() == 0) zone = "UTC";
  Report report = build_report(c, session_id, zone, lang.get());
  lease.reset();  // a slow mail server must not hold a database connection

  MailMessage m;
  m.from = sender;
  m.to = recipients.addresses;
  m.subject = report.subject;
  // This timestamp also starts the outbox file name.
  m.date = std::time(nullptr);
  m.message_id = random_uuid() + "@quillora.localhost";
  m.body = report.body;
  // Any setup that is neither invalid nor ok reaches the outbox branch below instead of SMTP.
  if (setup == SmtpSetup::ok) {
    try {
      smtp_send(smtp, *envelope_from, m.to, build_message(m));
    } catch (const SmtpError& e) {
      // Stage and reply code only: replies may quote addresses, and nothing here holds the password.
      std::cerr << "backend: report e-mail not delivered (" << e.stage << (e.code ? " " + std::to_string(e.code) : "")
                << ")\n";
      return fail(req, 502, "send_failed");
    }
    return json_response(req, 200, {{"ok", true}});
  }
  // The epoch seconds plus 8 random characters keep names distinct, and the O_EXCL open in
  // write_outbox refuses a temporary name that already exists.
  std::string name = std::to_string(m.date) + "-" + random_alnum(8) + ".eml";
  write_outbox(std::filesystem::path(gw.cfg.state) / "outbox", name, build_message(m));
  return json_response(req, 200, {{"ok", true}});
}

}  // namespace qb
