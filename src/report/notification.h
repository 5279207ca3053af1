#pragma once
// The notice to the vendor after an update that installed something: an HTML e-mail with the
// installation's facts, sent over SMTP with STARTTLS and AUTH LOGIN.
#include <string>
#include <vector>

#include "report/mime_message.h"

namespace plq {

struct InstallationFacts;
struct ServiceConfig;
class LogDocument;

// What the notice reports besides the database's facts.
struct NotificationContext {
  std::string systemDatabase;  // the connection string (SystemDatabase)
  std::string updaterVersion;  // the running updater's version text (UpdaterVersion)
  // Modules the vendor recalled that this run acted on, each "<module> | <what happened>":
  // one line of the facts block after the database line; none without a recall.
  std::vector<std::string> recalled;
};

// The HTML text of the notice, each line ended by CR LF; values are inserted unchanged.
std::string NotificationBody(const InstallationFacts& facts, const NotificationContext& context);

// The whole message: sender NotifySender named after the user, recipient NotifyRecipient
// named "RDV/PLQ", the subject "Kalvora v:<version> frissítése", the date `now`.
MailMessage NotificationMessage(const InstallationFacts& facts, const NotificationContext& context,
                                const ServiceConfig& service, const DateTime& now);

// Sends the message to SmtpHost:SmtpPort. STARTTLS is required; the server's certificate is
// checked against the system's roots plus SmtpCaFile, and its host name. Throws Error with
// the transport's message when anything fails. No password ever reaches the message.
void SendMail(const MailMessage& message, const ServiceConfig& service);

// The run's step: builds and sends the notice and logs the outcome ("Értesítő továbbítva."
// or "Értesítő továbbítása sikertelen!" with the reason). Never throws for a failed sending.
void SendUpdateNotification(const InstallationFacts& facts, const NotificationContext& context,
                            const ServiceConfig& service, LogDocument& log);

}  // namespace plq
