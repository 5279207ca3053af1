/*
 * Runs SQL queries and service-manager actions through the Firebird client library and hands
 * results back as text or raw bytes. Client objects that need ending sit in unique_ptrs whose
 * deleters end them, and calls report into a Status whose Check throws DatabaseError, masking the
 * password where it is given. After DbConnection::Open, Query and QueryRows both go through
 * Impl::Select, which turns columns into Fields by way of ValueText and runs blobs through the
 * registered decode filters. After ServiceClient::Attach, Backup and Restore build a request,
 * Start sends it, and ReadOutput polls until ReadServiceAnswer reports the end.
 */
#include "report/fb_client.h"

#include <firebird/Interface.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/format_text.h"
#include "report/service_answer.h"
#include "report/texts.h"
#include "uilib/formats.h"

namespace plq {
namespace {

using namespace Firebird;

// The static local fetches the master interface once, on first use; everything else here is
// reached through it.
IMaster* Master() {
  static IMaster* master = fb_get_master_interface();
  return master;
}

// Removes the password from a message that might echo the connection parameters.
std::string Scrub(std::string text, const std::string& secret) {
  // An empty string is found at every position, so without this return the loop below would insert
  // asterisks forever.
  if (secret.empty()) return text;
  // The search resumes after the five asterisks just written, so a password that itself consists
  // of asterisks cannot match its own replacement again and again.
  for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 5))
    text.replace(pos, secret.size(), "*****");
  return text;
}

// A status vector of the client library; Check turns an error into a DatabaseError.
class Status {
 public:
  Status() : raw_(Master()->getStatus()), wrapper_(raw_.get()) {}
  CheckStatusWrapper* get() { return &wrapper_; }
  // Looks at the error bit alone: a status that carries only warnings does not count as failed.
  bool Failed() const { return wrapper_.getState() & IStatus::STATE_ERRORS; }
  // Pass the password as `secret` after calls whose message could quote the connection parameters;
  // without it the text goes out unmasked.
  void Check(const std::string& secret = {}) {
    if (!Failed()) return;
    char buffer[2048];
    Master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, raw_.get());
    wrapper_.clearException();
    throw DatabaseError(WithDetail(texts::kDatabaseClientFailed, Scrub(buffer, secret)));
  }

 private:
  struct Dispose {
    void operator()(IStatus* s) const { s->dispose(); }
  };
  // Must stay declared before wrapper_, which is constructed from this pointer; members are
  // initialised in declaration order.
  std::unique_ptr<IStatus, Dispose> raw_;
  CheckStatusWrapper wrapper_;
};

// Deleters that end an object the gentle way and fall back to releasing it. A successful
// detach, rollback, close or free releases the interface itself.
struct DetachAttachment {
  // Uses a Status of its own and drops the error: this runs from destructors, also while another
  // exception unwinds, so it must not throw.
  void operator()(IAttachment* a) const {
    Status s;
    a->detach(s.get());
    if (s.Failed()) a->release();
  }
};
// Ends a transaction that Select did not get to commit, as when a fetch or a field check throws.
struct RollbackTransaction {
  void operator()(ITransaction* t) const {
    Status s;
    t->rollback(s.get());
    if (s.Failed()) t->release();
  }
};
struct FreeStatement {
  void operator()(IStatement* st) const {
    Status s;
    st->free(s.get());
    if (s.Failed()) st->release();
  }
};
struct CloseResultSet {
  void operator()(IResultSet* r) const {
    Status s;
    r->close(s.get());
    if (s.Failed()) r->release();
  }
};
struct CloseBlob {
  void operator()(IBlob* b) const {
    Status s;
    b->close(s.get());
    if (s.Failed()) b->release();
  }
};
struct DetachService {
  void operator()(IService* v) const {
    Status s;
    v->detach(s.get());
    if (s.Failed()) v->release();
  }
};
struct Release {
  void operator()(IReferenceCounted* r) const { r->release(); }
};
struct DisposeBuilder {
  void operator()(IXpbBuilder* b) const { b->dispose(); }
};

using Attachment = std::unique_ptr<IAttachment, DetachAttachment>;
using Transaction = std::unique_ptr<ITransaction, RollbackTransaction>;
using Statement = std::unique_ptr<IStatement, FreeStatement>;
using ResultSet = std::unique_ptr<IResultSet, CloseResultSet>;
using Blob = std::unique_ptr<IBlob, CloseBlob>;
using Service = std::unique_ptr<IService, DetachService>;
using Provider = std::unique_ptr<IProvider, Release>;
using Metadata = std::unique_ptr<IMessageMetadata, Release>;
using Builder = std::unique_ptr<IXpbBuilder, DisposeBuilder>;

// `kind` selects the block being built: transaction, database, service attach or service start. On
// failure the builder pointer is null, so Check can throw without anything to dispose.
Builder MakeBuilder(unsigned kind) {
  Status s;
  Builder b(Master()->getUtilInterface()->getXpbBuilder(s.get(), kind, nullptr, 0));
  s.Check();
  return b;
}

Provider Dispatcher() {
  return Provider(Master()->getDispatcher());
}

// Expects the type with its null flag already masked off. A scaled integer counts as Float:
// NUMERIC(9,2) is stored as a LONG with scale -2, while the same LONG with scale 0 is Integer.
FieldKind KindOf(unsigned type, int subType, int scale) {
  switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
      return scale == 0 ? FieldKind::Integer : FieldKind::Float;
    case SQL_TEXT:
    case SQL_VARYING:
      return FieldKind::String;
    case SQL_BLOB:
      return subType == 1 ? FieldKind::TextBlob : FieldKind::BinaryBlob;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
      return FieldKind::DateTime;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FieldKind::Float;
    default:
      return FieldKind::Other;
  }
}

// These names appear in the message Select throws when a declared field has another kind than the
// column.
const char* KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Integer:
      return "Integer";
    case FieldKind::String:
      return "String";
    case FieldKind::TextBlob:
      return "Memo";
    case FieldKind::BinaryBlob:
      return "Blob";
    case FieldKind::DateTime:
      return "DateTime";
    case FieldKind::Float:
      return "Float";
    case FieldKind::Other:
      break;
  }
  return "Unknown";
}

// A decimal number with the program's decimal comma, as a data set's AsString gives it.
std::string FormatScaled(std::int64_t value, int scale) {
  // Negating the smallest 64-bit value directly would overflow. Adding 1 first gives
  // -9223372036854775807, which negates cleanly, and the unsigned 1 then restores
  // 9223372036854775808.
  std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : std::uint64_t(value));
  if (scale < 0) {
    const auto places = static_cast<std::size_t>(-scale);
    // Pads so that at least one digit stands before the comma: 5 with scale -2 becomes "005", then
    // "0,05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ",");
    while (digits.back() == '0') digits.pop_back();
    // The zeros are stripped only as far as the comma, so whole-number zeros survive: 10000 with
    // scale -2 goes "100,00", "100,", "100".
    if (digits.back() == ',') digits.pop_back();
  } else {
    // A positive scale multiplies by a power of ten: 7 with scale 2 gives "700".
    digits.append(static_cast<std::size_t>(scale), '0');
  }
  return value < 0 ? "-" + digits : digits;
}

std::string FormatFloat(double value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 reads "0,3"; very large or
  // small values come out in exponent form.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text = buffer;
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

DateTime DecodeStamp(ISC_DATE date, ISC_TIME time) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, frac = 0;
  IUtil* util = Master()->getUtilInterface();
  util->decodeDate(date, &y, &mo, &d);
  util->decodeTime(time, &h, &mi, &sec, &frac);
  // Firebird counts fractions in ten-thousandths of a second; dividing by 10 gives milliseconds,
  // so 1234 becomes 123.
  return DateTime{int(y), int(mo), int(d), int(h), int(mi), int(sec), int(frac / 10)};
}

template <typename T>
T Load(const unsigned char* p) {
  // Copies the bytes instead of casting the pointer, so a value may lie at any offset of the
  // message buffer whatever its alignment.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Compares names without regard to case and returns the first match. The reference points into
// this DataSet and lasts no longer than the field it came from.
const std::string& DataSet::FieldText(const std::string& name) const {
  // Without a row every column reads as empty text; a missing column fails either way.
  for (const Field& f : row.empty() ? columns : row)
    if (EqualsNoCase(f.name, name)) return f.text;
  throw DatabaseError(Fmt(texts::kNoSuchField, name));
}

// ---------------------------------------------------------------------------------------------

struct DbConnection::Impl {
  // Declared before the attachment and therefore destroyed after it: the detach still has its
  // provider.
  Provider provider = Dispatcher();
  Attachment attachment;
  // Kept after Open because Select needs the dialect to prepare statements and the password to
  // mask later error messages.
  ConnectionParams params;
  std::map<int, std::pair<BlobFilter, BlobFilter>> filters;  // sub-type -> encode, decode

  std::string ReadBlob(ITransaction* tra, ISC_QUAD id) {
    Status s;
    Blob blob(attachment->openBlob(s.get(), tra, &id, 0, nullptr));
    s.Check(params.password);
    std::string bytes;
    char segment[32768];
    for (;;) {
      unsigned got = 0;
      // A segment longer than the buffer arrives in pieces, so one of 70000 bytes is appended as
      // 32768, 32768 and 4464. Only RESULT_NO_DATA ends the loop; an error is thrown by the Check
      // below.
      const int rc = blob->getSegment(s.get(), sizeof segment, segment, &got);
      if (rc == IStatus::RESULT_NO_DATA) break;
      s.Check(params.password);
      bytes.append(segment, got);
    }
    // Closed by hand so that a failure is reported, which the deleter would swallow. If Check
    // throws, the pointer is still owned and the deleter cleans up.
    blob->close(s.get());
    s.Check(params.password);
    blob.release();  // closed and released by close()
    return bytes;
  }

  std::string ValueText(IMessageMetadata* meta, unsigned i, const unsigned char* data,
                        ITransaction* tra) {
    Status s;
    // The lowest bit of a Firebird type code only says that the column may be null; it is cleared
    // so that the cases below match.
    const unsigned type = meta->getType(s.get(), i) & ~1u;
    const int subType = meta->getSubType(s.get(), i);
    const int scale = meta->getScale(s.get(), i);
    const unsigned length = meta->getLength(s.get(), i);
    s.Check();
    const char* chars = reinterpret_cast<const char*>(data);
    switch (type) {
      case SQL_TEXT: {
        // CHAR values come padded with blanks to their full length, so trailing spaces are cut;
        // any that were stored on purpose are lost too.
        std::string_view text(chars, length);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        return Win1250ToUtf8(text);
      }
      case SQL_VARYING:
        // A VARCHAR starts with a two-byte length; the characters follow it, and the rest of the
        // declared space is not part of the value.
        return Win1250ToUtf8(std::string_view(chars + 2, Load<std::uint16_t>(data)));
      case SQL_SHORT:
        return FormatScaled(Load<std::int16_t>(data), scale);
      case SQL_LONG:
        return FormatScaled(Load<std::int32_t>(data), scale);
      case SQL_INT64:
        return FormatScaled(Load<std::int64_t>(data), scale);
      case SQL_FLOAT:
        return FormatFloat(Load<float>(data));
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        return FormatFloat(Load<double>(data));
      case SQL_TIMESTAMP: {
        const auto stamp = Load<ISC_TIMESTAMP>(data);
        return FormatDateTime(DecodeStamp(stamp.timestamp_date, stamp.timestamp_time));
      }
      case SQL_TYPE_DATE:
        // DecodeStamp wants both halves; the zero stands for the missing time here, and for the
        // missing date in the next case.
        return FormatShortDate(DecodeStamp(Load<ISC_DATE>(data), 0));
      case SQL_TYPE_TIME:
        return FormatLongTime(DecodeStamp(0, Load<ISC_TIME>(data)));
      case SQL_BOOLEAN:
        return data[0] ? "True" : "False";
      case SQL_BLOB: {
        // The message holds only the blob's id, so the contents need a second read within the same
        // transaction.
        std::string bytes = ReadBlob(tra, Load<ISC_QUAD>(data));
        // The decode filter, second in the pair, must see the raw bytes: converting to UTF-8 first
        // would corrupt a compressed value.
        if (auto f = filters.find(subType); f != filters.end() && f->second.second)
          f->second.second(bytes);
        return Win1250ToUtf8(bytes);
      }
      default:
        throw DatabaseError(Fmt(texts::kUnsupportedFieldType, type));
    }
  }

  // Runs `sql` in its own reading transaction, checks the declared fields and reads up to
  // `limit` rows with their blobs whole.
  std::vector<std::vector<Field>> Select(const std::string& sql,
                                         const std::vector<FieldDeclaration>& declared,
                                         std::size_t limit, std::vector<Field>& columns) {
    if (!attachment) throw DatabaseError(texts::kDatabaseNotOpen);
    const std::string& secret = params.password;
    IAttachment* att = attachment.get();
    Status s;

    Builder tpb = MakeBuilder(IXpbBuilder::TPB);
    // Read-only and read committed, taking the last committed version of a record, so a row that
    // another transaction is changing neither blocks the query nor fails it.
    for (unsigned char tag :
         {isc_tpb_read, isc_tpb_nowait, isc_tpb_rec_version, isc_tpb_read_committed})
      tpb->insertTag(s.get(), tag);
    s.Check();
    // Declared before the statement and the cursor, so when something below throws, the cursor
    // closes and the statement is freed before the rollback.
    Transaction tra(
        att->startTransaction(s.get(), tpb->getBufferLength(s.get()), tpb->getBuffer(s.get())));
    s.Check(secret);

    // The length 0 tells the library that the SQL text ends at its zero byte.
    Statement stmt(att->prepare(s.get(), tra.get(), 0, sql.c_str(), params.sqlDialect,
                                IStatement::PREPARE_PREFETCH_METADATA));
    s.Check(secret);
    Metadata meta(stmt->getOutputMetadata(s.get()));
    s.Check(secret);

    const unsigned count = meta->getCount(s.get());
    s.Check();
    for (unsigned i = 0; i < count; ++i) {
      Field f;
      // The alias is the name the query gives the column: for "SELECT A AS B" the field is found
      // as B.
      f.name = meta->getAlias(s.get(), i);
      f.kind = KindOf(meta->getType(s.get(), i) & ~1u, meta->getSubType(s.get(), i),
                      meta->getScale(s.get(), i));
      s.Check();
      columns.push_back(std::move(f));
    }
    // Runs before the cursor opens, so a query with a missing or differently typed field fails
    // without reading a row. `columns` is already filled, which lets an empty result still know
    // its fields.
    for (const FieldDeclaration& d : declared) {
      const Field* found = nullptr;
      for (const Field& f : columns)
        if (EqualsNoCase(f.name, d.name)) found = &f;
      if (!found) throw DatabaseError(Fmt(texts::kNoSuchField, d.name));
      if (found->kind != d.kind)
        throw DatabaseError(
            Fmt(texts::kFieldTypeDiffers, d.name, KindName(d.kind), KindName(found->kind)));
    }

    // The null arguments mean no input parameters: `sql` has to be complete, without placeholders.
    ResultSet cursor(stmt->openCursor(s.get(), tra.get(), nullptr, nullptr, meta.get(), 0));
    s.Check(secret);
    // One message buffer serves every row; each fetch overwrites it, so values must be copied out
    // before the next one.
    std::vector<unsigned char> buffer(meta->getMessageLength(s.get()));
    s.Check();
    std::vector<std::vector<Field>> rows;
    // The limit is tested before fetching, so no row beyond it is asked for, and a limit of 0
    // reads none.
    while (rows.size() < limit && cursor->fetchNext(s.get(), buffer.data()) == IStatus::RESULT_OK) {
      std::vector<Field>& row = rows.emplace_back();
      for (unsigned i = 0; i < count; ++i) {
        // Starts from the column's name and kind. A null value keeps the text empty, and isNull
        // tells it from a value that really is empty.
        Field f = columns[i];
        const unsigned nullOffset = meta->getNullOffset(s.get(), i);
        const unsigned offset = meta->getOffset(s.get(), i);
        s.Check();
        // The null indicator is a separate 16-bit number in the message; anything but zero means
        // null.
        f.isNull = Load<std::int16_t>(&buffer[nullOffset]) != 0;
        if (!f.isNull) f.text = ValueText(meta.get(), i, &buffer[offset], tra.get());
        row.push_back(std::move(f));
      }
    }
    // The loop ends alike on the last row, the limit and an error; this Check singles out the
    // error, so a broken fetch is not taken for a short result.
    s.Check(secret);

    // Cursor first, then the transaction, each checked. A successful close or commit has already
    // released the interface, so release() must follow to keep the deleter from ending it twice.
    cursor->close(s.get());
    s.Check(secret);
    cursor.release();
    tra->commit(s.get());
    s.Check(secret);
    tra.release();
    return rows;
  }
};

DbConnection::DbConnection() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs in order to delete it.
DbConnection::~DbConnection() = default;

void DbConnection::Open(const ConnectionParams& params) {
  // The old attachment goes first, so a failed Open leaves the connection closed rather than still
  // on the previous database.
  Close();
  Builder dpb = MakeBuilder(IXpbBuilder::DPB);
  Status s;
  dpb->insertString(s.get(), isc_dpb_user_name, params.userName.c_str());
  dpb->insertString(s.get(), isc_dpb_password, params.password.c_str());
  // ValueText decodes characters as Windows-1250, so the character set requested here has to agree
  // with that.
  dpb->insertString(s.get(), isc_dpb_lc_ctype, params.lcCtype.c_str());
  if (!params.roleName.empty())
    dpb->insertString(s.get(), isc_dpb_sql_role_name, params.roleName.c_str());
  dpb->insertInt(s.get(), isc_dpb_sql_dialect, params.sqlDialect);
  s.Check();
  const unsigned length = dpb->getBufferLength(s.get());
  const unsigned char* buffer = dpb->getBuffer(s.get());
  s.Check();
  // Held in a local until Check has passed; attachment and params are stored together only after
  // success.
  Attachment attachment(
      impl_->provider->attachDatabase(s.get(), params.database.c_str(), length, buffer));
  s.Check(params.password);
  impl_->attachment = std::move(attachment);
  impl_->params = params;
}

void DbConnection::Close() {
  impl_->attachment.reset();  // detaches; a connection that is already gone is released
}

bool DbConnection::IsOpen() const {
  return impl_->attachment != nullptr;
}

void DbConnection::RegisterBlobFilter(int subType, BlobFilter encode, BlobFilter decode) {
  // Replaces an earlier pair for the same sub-type. The filters belong to the object, not the
  // attachment, so they survive Close and a new Open.
  impl_->filters[subType] = {std::move(encode), std::move(decode)};
}

void DbConnection::UnregisterBlobFilter(int subType) {
  impl_->filters.erase(subType);
}

DataSet DbConnection::Query(const std::string& sql, const std::vector<FieldDeclaration>& declared) {
  DataSet data;
  // The limit of 1 means further rows are never fetched. With no row at all, data.row stays empty
  // and FieldText falls back to the columns.
  std::vector<std::vector<Field>> rows = impl_->Select(sql, declared, 1, data.columns);
  if (!rows.empty()) data.row = std::move(rows.front());
  return data;
}

std::vector<std::vector<Field>> DbConnection::QueryRows(const std::string& sql, std::size_t limit) {
  // Needed by Select but dropped here, since each returned field carries its own name and kind.
  std::vector<Field> columns;
  return impl_->Select(sql, {}, limit, columns);
}

// ---------------------------------------------------------------------------------------------

struct ServiceClient::Impl {
  Provider provider = Dispatcher();
  Service service;
  // The password of the last successful Attach, kept for masking errors of later service calls.
  std::string secret;
};

ServiceClient::ServiceClient() : impl_(std::make_unique<Impl>()) {}
ServiceClient::~ServiceClient() = default;

void ServiceClient::Attach(const std::string& service, const std::string& userName,
                           const std::string& password) {
  // Ends the previous service attachment first; if the new one fails, the client stays detached.
  Detach();
  Builder spb = MakeBuilder(IXpbBuilder::SPB_ATTACH);
  Status s;
  spb->insertString(s.get(), isc_spb_user_name, userName.c_str());
  spb->insertString(s.get(), isc_spb_password, password.c_str());
  s.Check();
  Service svc(impl_->provider->attachServiceManager(
      s.get(), service.c_str(), spb->getBufferLength(s.get()), spb->getBuffer(s.get())));
  s.Check(password);
  impl_->service = std::move(svc);
  impl_->secret = password;
}

void ServiceClient::Detach() {
  impl_->service.reset();
}

bool ServiceClient::IsAttached() const {
  return impl_->service != nullptr;
}

std::string ServiceClient::ServerVersion() {
  if (!impl_->service) throw DatabaseError(texts::kServiceNotAttached);
  const unsigned char items[] = {isc_info_svc_server_version};
  unsigned char answer[1024] = {};
  Status s;
  impl_->service->query(s.get(), 0, nullptr, sizeof items, items, sizeof answer, answer);
  s.Check(impl_->secret);
  // The answer: the item's tag, a two-byte little-endian length, the text.
  if (answer[0] != isc_info_svc_server_version) throw DatabaseError(texts::kNoServerVersion);
  // Low byte first: 0x10 0x01 reads as 16 + 256 = 272.
  const std::size_t length = answer[1] | (answer[2] << 8);
  // Three bytes go to the tag and the length, so at most 1021 bytes of text fit in the answer.
  if (length > sizeof answer - 3) throw DatabaseError(texts::kServerVersionTooLong);
  return std::string(reinterpret_cast<const char*>(answer + 3), length);
}

// Returns true when the caller should query again. One answer can hold several pieces, and each
// goes to `chunk` as it is parsed, so pieces before a broken one have already been delivered when
// this throws.
bool ReadServiceAnswer(const unsigned char* answer, std::size_t size, unsigned char item,
                       const std::function<void(const char*, std::size_t)>& chunk) {
  bool more = false;
  const unsigned char* p = answer;
  const unsigned char* end = answer + size;
  while (p < end && *p != isc_info_end) {
    const unsigned char tag = *p++;
    if (tag == item) {
      // Both bounds are tested before the bytes are touched: two bytes for the length, then as
      // many as that length promises.
      if (end - p < 2) throw DatabaseError(texts::kServiceAnswerBroken);
      const std::size_t length = p[0] | (p[1] << 8);
      p += 2;
      if (static_cast<std::size_t>(end - p) < length)
        throw DatabaseError(texts::kServiceAnswerBroken);
      // An empty piece is the end of the output.
      if (length > 0) {
        // The pointer leads into the answer itself, so `chunk` must use or copy the bytes before
        // it returns.
        chunk(reinterpret_cast<const char*>(p), length);
        more = true;
      }
      p += length;
    } else if (tag == isc_info_truncated || tag == isc_info_svc_timeout ||
               tag == isc_info_data_not_ready) {
      // These tags carry no data; they say that output is still to come, so an answer without any
      // text does not end the reading.
      more = true;
    } else {
      // The size of an unknown item cannot be known, so there is no way to skip it and go on.
      throw DatabaseError(texts::kServiceAnswerBroken);
    }
  }
  return more;
}

void ServiceClient::Start(const std::vector<unsigned char>& request) {
  if (!impl_->service) throw DatabaseError(texts::kServiceNotAttached);
  Status s;
  // Only starts the action; its output, and any failure while it runs, come through ReadOutput.
  impl_->service->start(s.get(), static_cast<unsigned>(request.size()), request.data());
  s.Check(impl_->secret);
}

// Reads what the started action writes until it ends: `item` is isc_info_svc_to_eof (the
// raw output) or isc_info_svc_line (text lines). The service's own failure arrives as the
// query's error.
void ServiceClient::ReadOutput(unsigned char item,
                               const std::function<void(const char*, std::size_t)>& chunk) {
  const unsigned char items[] = {item};
  // The length of a services answer is a 16-bit number.
  std::vector<unsigned char> answer(32 * 1024);
  // Each pass sends one query, until an answer brings neither text nor a sign of more. An
  // exception from `chunk` also leaves the loop, which is how a stop request interrupts a backup.
  for (;;) {
    Status s;
    impl_->service->query(s.get(), 0, nullptr, sizeof items, items,
                          static_cast<unsigned>(answer.size()), answer.data());
    s.Check(impl_->secret);
    if (!ReadServiceAnswer(answer.data(), answer.size(), item, chunk)) return;
  }
}

void ServiceClient::Backup(const std::string& database,
                           const std::function<void(const char*, std::size_t)>& sink) {
  Builder spb = MakeBuilder(IXpbBuilder::SPB_START);
  Status s;
  // The action tag comes first; the items after it are read as that action's arguments.
  spb->insertTag(s.get(), isc_action_svc_backup);
  spb->insertString(s.get(), isc_spb_dbname, database.c_str());
  // "stdout": the backup comes back through the service attachment instead of a file on
  // the server's machine.
  spb->insertString(s.get(), isc_spb_bkp_file, "stdout");
  s.Check();
  const unsigned char* buffer = spb->getBuffer(s.get());
  std::vector<unsigned char> request(buffer, buffer + spb->getBufferLength(s.get()));
  s.Check();
  Start(request);
  // The output is binary and may contain zero bytes, so the sink gets a pointer and a size rather
  // than a string.
  ReadOutput(isc_info_svc_to_eof, sink);
}

// Both paths are opened by the machine that runs the service, so they must be valid there.
void ServiceClient::Restore(const std::string& backupFile, const std::string& database,
                            const std::function<void(const std::string&)>& line) {
  Builder spb = MakeBuilder(IXpbBuilder::SPB_START);
  Status s;
  spb->insertTag(s.get(), isc_action_svc_restore);
  spb->insertString(s.get(), isc_spb_bkp_file, backupFile.c_str());
  spb->insertString(s.get(), isc_spb_dbname, database.c_str());
  // Create, not replace: the restore fails when the database already exists, and TestRestore
  // removes its scratch file beforehand for that reason.
  spb->insertInt(s.get(), isc_spb_options, isc_spb_res_create);
  // Without verbose output there would be no progress lines, and RestoreBackupLocally could not
  // see the closing line that proves the restore finished.
  spb->insertTag(s.get(), isc_spb_verbose);
  s.Check();
  const unsigned char* buffer = spb->getBuffer(s.get());
  std::vector<unsigned char> request(buffer, buffer + spb->getBufferLength(s.get()));
  s.Check();
  Start(request);
  ReadOutput(isc_info_svc_line,
             [&line](const char* text, std::size_t size) { line(std::string(text, size)); });
}

}  // namespace plq
