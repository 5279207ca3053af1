#pragma once
// Reading one answer of a Firebird services manager to a query for an action's output: a
// run of items, each a tag, a two-byte little-endian length and that many bytes, ended by
// isc_info_end or the buffer's end. The bytes come from the server, so the reader trusts
// none of the lengths.
#include <cstddef>
#include <functional>

namespace plq {

// Hands each non-empty piece of the item `item` (isc_info_svc_to_eof or isc_info_svc_line)
// to `chunk`. True when the output goes on (a piece came, or the service said truncated,
// timed out or not ready yet); false at its end. Throws DatabaseError for an item cut short
// or one not asked for.
bool ReadServiceAnswer(const unsigned char* answer, std::size_t size, unsigned char item,
                       const std::function<void(const char*, std::size_t)>& chunk);

}  // namespace plq
