#include "transfer/ftp_client.h"

#include "transfer/source_location.h"

namespace plq {

FtpClient::FtpClient() = default;
FtpClient::~FtpClient() = default;

void FtpClient::Retrieve(const FtpAccount& account, const std::string& directory,
                         const std::string& remotePath, TransferSink& sink,
                         const TransferProgress& progress) {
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
  easy.Perform(&sink, &progress);
}

void FtpClient::Disconnect() {
  easy_.reset();
}

}  // namespace plq
