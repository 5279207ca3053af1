#pragma once
// An e-mail message as MIME text: headers with RFC 2047 words for non-ASCII text, and a body
// of multipart/mixed holding multipart/alternative holding one text/html part. Lines end in
// CR LF; the HTML travels in ISO-8859-2, quoted-printable.
#include <string>
#include <string_view>

#include "uilib/formats.h"

namespace plq {

// A mailbox: display name (UTF-8, may be empty) and address.
struct MailAddress {
  std::string displayName;
  std::string address;
};

// What the message carries; every text is UTF-8.
struct MailMessage {
  MailAddress from;
  MailAddress to;
  std::string subject;
  DateTime date;
  std::string html;  // lines ended by CR LF
};

// Header text: unchanged when it is printable ASCII, otherwise RFC 2047 "Q" words in
// ISO-8859-2 (folded so no header line grows past 76 characters).
std::string EncodeHeaderText(std::string_view text);

// "Name <address>" with the name quoted or encoded as needed. Throws Error for an address
// that is empty or holds characters that could break the header (CR, LF, "<", ">", blank).
std::string FormatMailbox(const MailAddress& mailbox);

// RFC 5322 date of a local date-time, e.g. "Tue, 05 Mar 2024 09:07:03 +0100".
std::string FormatMailDate(const DateTime& local);

// Quoted-printable of bytes whose lines end in CR LF (hard breaks kept, soft breaks at 76).
std::string QuotedPrintable(std::string_view bytes);

// The whole message, headers and body, ready for the SMTP DATA phase.
// `boundaryTag` makes the boundaries unique (any ASCII letters and digits).
std::string BuildMimeMessage(const MailMessage& message, std::string_view boundaryTag);

}  // namespace plq
