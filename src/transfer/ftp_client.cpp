#include "transfer/ftp_client.h"

#include "transfer/source_location.h"

namespace plq {

namespace {

// Tells the caller the file's time and size before the body goes on.
class FtpAnswerSink : public TransferSink {
 public:
  FtpAnswerSink(const CurlEasy& easy, std::int64_t from, TransferSink& inner,
                const std::function<void(const FtpAnswer&)>& onAnswer)
      : easy_(easy), from_(from), inner_(inner), onAnswer_(onAnswer) {}
  void Write(const char* data, std::size_t size) override {
    Tell();
    inner_.Write(data, size);
  }
  bool Told() const { return told_; }
  void Tell() {
    if (told_) return;
    told_ = true;
    FtpAnswer answer;
    answer.fileTime = easy_.Info(CURLINFO_FILETIME_T);
    const std::int64_t rest = easy_.Info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
    if (rest >= 0) answer.total = from_ + rest;
    onAnswer_(answer);
  }

 private:
  const CurlEasy& easy_;
  std::int64_t from_;
  TransferSink& inner_;
  const std::function<void(const FtpAnswer&)>& onAnswer_;
  bool told_ = false;
};

}  // namespace

FtpClient::FtpClient() = default;
FtpClient::~FtpClient() = default;

CurlEasy& FtpClient::Prepare(const FtpAccount& account, const std::string& directory,
                             const std::string& remotePath) {
  if (!easy_) {
    auto easy = std::make_unique<CurlEasy>();
    easy->Set(CURLOPT_PROTOCOLS_STR, "ftp");
    easy->Set(CURLOPT_PROXY, "");  // the FTP source never uses a proxy
    easy->Set(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    easy->Set(CURLOPT_TRANSFERTEXT, 0L);
    easy->Set(CURLOPT_BUFFERSIZE, 256L * 1024);
    easy_ = std::move(easy);
  }
  CurlEasy& easy = *easy_;
  // The path of an ftp:// address is relative to the login folder; each level becomes a CWD.
  easy.Set(CURLOPT_URL, EncodeUrl("ftp://" + account.host + "/" + directory + "/" + remotePath));
  easy.Set(CURLOPT_USERNAME, account.userName);
  easy.Set(CURLOPT_PASSWORD, account.password);
  easy.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  easy.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit.count()));
  easy.Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
  easy.Set(CURLOPT_FILETIME, 0L);
  return easy;
}

void FtpClient::Retrieve(const FtpAccount& account, const std::string& directory,
                         const std::string& remotePath, TransferSink& sink,
                         const TransferProgress& progress) {
  Prepare(account, directory, remotePath).Perform(&sink, &progress);
}

void FtpClient::RetrieveFrom(const FtpAccount& account, const std::string& directory,
                             const std::string& remotePath, std::int64_t from, TransferSink& sink,
                             const TransferProgress& progress,
                             const std::function<void(const FtpAnswer&)>& onAnswer) {
  CurlEasy& easy = Prepare(account, directory, remotePath);
  easy.Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
  easy.Set(CURLOPT_FILETIME, 1L);  // MDTM: what tells one version of the file from another
  FtpAnswerSink answerSink(easy, from, sink, onAnswer);
  // Until the body begins, libcurl gives the whole file's size (the SIZE answer) for a
  // transfer that goes on part-way: only the rest is to come, and a bound on the file would
  // take the whole size as too much. The size is told once the rest's length is known.
  const TransferProgress rest = [&](std::int64_t received, std::int64_t expected) {
    if (from > 0 && !answerSink.Told()) expected = -1;
    if (progress) progress(received, expected);
  };
  try {
    easy.Perform(&answerSink, &rest);
  } catch (...) {
    // A transfer stopped half-way leaves the control connection in no known state.
    Disconnect();
    throw;
  }
  answerSink.Tell();
}

void FtpClient::Disconnect() {
  easy_.reset();
}

}  // namespace plq
