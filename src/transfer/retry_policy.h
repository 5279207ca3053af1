#pragma once
// Which broken transfers are worth another try within a run, and how long to wait first.
#include "transfer/net_error.h"

namespace plq {

// True for a transfer that broke on the way and may well work a moment later: the connection
// refused or dropped, a time-out, nothing or too little received, a 5xx answer. A 4xx answer,
// a redirect, a refused login or a missing file are not.
bool IsTransient(const NetError& error);

}  // namespace plq
