// A services manager's answers to the backup's and the restore's output queries: any bytes
// are read to their end, or refused with a database error; no piece reaches past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "report/fb_client.h"
#include "report/service_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the item asked for: the raw output (isc_info_svc_to_eof, 63) or
  // text lines (isc_info_svc_line, 62).
  const unsigned char item = data[0] & 1 ? 63 : 62;
  // A copy of exactly the answer's size, so that a read past it is caught.
  std::vector<unsigned char> answer(data + 1, data + size);
  std::size_t seen = 0;
  try {
    plq::ReadServiceAnswer(answer.data(), answer.size(), item,
                           [&seen](const char* piece, std::size_t length) {
                             volatile char sink = 0;
                             for (std::size_t i = 0; i < length; ++i) sink ^= piece[i];
                             seen += length;
                           });
  } catch (const plq::DatabaseError&) {
  }
  return seen <= size ? 0 : 1;
}
