/*
 * Turns the facts of an installation into an HTML notice, wraps it as a mail message and hands it
 * to an SMTP server through libcurl. SendUpdateNotification drives the chain: NotificationMessage
 * fills the message with the HTML from NotificationBody, then SendMail renders it as MIME text and
 * uploads it. Text stays UTF-8 until BuildMimeMessage converts it. An Error thrown along the way
 * ends up as lines in the run's log.
 */
#include "report/notification.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "report/installation_facts.h"
#include "report/texts.h"
#include "settings/shared_settings.h"
#include "transfer/curl_easy.h"
#include "uilib/log_document.h"
#include "uilib/string_table.h"

namespace plq {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kProduct = "Kalvora";
constexpr const char* kRecipientName = "RDV/PLQ";
// A server that sends nothing for this long has stalled; the run must not hang on it.
constexpr long kStallSeconds = 120;

// Feeds the message to libcurl's upload.
struct UploadCursor {
  // Borrowed, not owned: the string must stay alive and unchanged until the transfer ends.
  const std::string* data;
  std::size_t offset = 0;
};

// Called repeatedly by libcurl, each time copying at most size * count bytes and moving the offset
// on. With 10 bytes left and room for 4 the calls return 4, 4, 2 and then 0, which libcurl takes
// as the end of the message.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* userdata) {
  auto* cursor = static_cast<UploadCursor*>(userdata);
  size_t n = std::min(size * count, cursor->data->size() - cursor->offset);
  std::memcpy(buffer, cursor->data->data() + cursor->offset, n);
  cursor->offset += n;
  return n;
}

// Letters and digits that keep two messages' boundaries apart.
std::string BoundaryTag() {
  // Shared by all calls in the process, so tags differ even if the random numbers repeat; atomic,
  // so two threads can't draw the same value.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "x" + std::to_string(rd()) + "x" + std::to_string(++counter);
}

}  // namespace

std::string NotificationBody(const InstallationFacts& facts, const NotificationContext& context) {
  auto pair = [](const std::string& a, const std::string& b) { return a + " | " + b; };
  std::vector<std::string> facts_block = {
      "<b>Frissítési értesítés!</b><br>",
      "<br>",
      "Felhasználó | Megjegyzés --: <b>" + pair(facts.userName, facts.companyName) + "</b><br>",
      "Rendszer megnevezés, verzió: <b>" + std::string(kProduct) + " v:" + facts.installedVersion +
          " | " + context.updaterVersion + "</b><br>",
      "Regisztrációs szám---------: <b>" + facts.installNumber + "</b><br>",
      "Telepítés dátuma-----------: <b>" + facts.installDate + "</b><br>",
      "Adatbázis -----------------: <b>" + context.systemDatabase + "</b><br>",
      "<br>",
      "Op.rendszer | FireBird ----: <b>" + pair(facts.osName, facts.serverVersion) + "</b><br>",
      "Számítógép  | Partíció ----: <b>" + pair(facts.computerName, facts.partitionId) + "</b><br>",
      "Meghajtónév | Szériaszám --: <b>" + pair(facts.diskModel, facts.diskSerial) + "</b><br>",
  };
  // The label is as long as the others, so the values still line up.
  auto at = facts_block.begin() + 7;
  // Index 7 is the blank line after the database line. Insert may reallocate the vector, so the
  // position is taken from its result; the + 1 steps past the new line and keeps the recalls in
  // their given order.
  for (const std::string& recall : context.recalled)
    at = facts_block.insert(at, "Visszahívott modul --------: <b>" + recall + "</b><br>") + 1;
  std::string block;
  // CR LF goes between lines only, because the loop over the outer lines adds the one after the
  // block.
  for (const auto& line : facts_block) block += (block.empty() ? "" : kCrLf) + line;
  // The charset named in the meta tag has to agree with the one BuildMimeMessage converts the HTML
  // to.
  const std::string lines[] = {
      "<html>",
      "<head>",
      "<meta http-equiv=\"content-type\" content=\"text/html;",
      " charset=ISO-8859-2\">",
      "</head>",
      "<body bgcolor=\"#FFFFFF\" text=\"#000000\">",
      "<tt>",
      block,
      "</body>",
      "</html>",
  };
  std::string body;
  for (const auto& line : lines) body += line + kCrLf;
  return body;
}

MailMessage NotificationMessage(const InstallationFacts& facts, const NotificationContext& context,
                                const ServiceConfig& service, const DateTime& now) {
  MailMessage m;
  m.from = {facts.userName, service.notifySender};
  m.to = {kRecipientName, service.notifyRecipient};
  // The accented letters make EncodeHeaderText write the subject as encoded words.
  m.subject = Fmt("%s v:%s frissítése", kProduct, facts.installedVersion);
  m.date = now;
  m.html = NotificationBody(facts, context);
  return m;
}

void SendMail(const MailMessage& message, const ServiceConfig& service) {
  if (service.smtpHost.empty()) throw Error(texts::kNoMailServer);
  // Built first: a bad address fails before any connection is made.
  const std::string data = BuildMimeMessage(message, BoundaryTag());
  CurlGlobalInit();
  CurlEasy curl;
  curl.Set(CURLOPT_URL, "smtp://" + service.smtpHost + ":" + std::to_string(service.smtpPort));
  // STARTTLS or nothing: a server that does not offer it fails the sending.
  curl.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  curl.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Extra trusted certificates join the system's roots (the CA folder stays in use).
  if (!service.smtpCaFile.empty()) curl.Set(CURLOPT_CAINFO, service.smtpCaFile);
  // Limits the login to the LOGIN mechanism, whatever else the server offers.
  curl.Set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  curl.Set(CURLOPT_USERNAME, service.smtpUserName);
  curl.Set(CURLOPT_PASSWORD, service.smtpPassword);
  // Building the message has already run both addresses through FormatMailbox, which rejects line
  // breaks and angle brackets, so they can be joined into the envelope here.
  curl.Set(CURLOPT_MAIL_FROM, "<" + message.from.address + ">");
  CurlList recipients;
  recipients.Append("<" + message.to.address + ">");
  // libcurl keeps the pointer without copying the list, so recipients must outlive Perform.
  curl.Set(CURLOPT_MAIL_RCPT, recipients.get());
  // Together with the next option: under 1 byte per second for 120 seconds aborts the transfer.
  curl.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.Set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  UploadCursor cursor{&data};
  curl.Set(CURLOPT_READFUNCTION, &ReadMessage);
  curl.Set(CURLOPT_READDATA, static_cast<void*>(&cursor));
  // Without this libcurl would not send a mail from the read callback.
  curl.Set(CURLOPT_UPLOAD, 1L);
  curl.Perform();
}

void SendUpdateNotification(const InstallationFacts& facts, const NotificationContext& context,
                            const ServiceConfig& service, LogDocument& log) {
  try {
    // Building the message is inside the try as well, so a malformed address is logged like a
    // failed transfer.
    SendMail(NotificationMessage(facts, context, service, DateTime::Now()), service);
  } catch (const Error& e) {
    // A failed notice is reported and the run goes on.
    log.AddDef("");
    log.AddErr(LoadStr(64155));
    log.AddErr(e.what());
    log.AddDef("");
    return;
  }
  log.AddDef("");
  log.AddInf(LoadStr(64172));
  log.AddDef("");
}

}  // namespace plq
