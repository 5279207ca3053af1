#pragma once
// Reading the sample database back for comparisons, and the accounts the tests make.
#include <string>

#include "report/fb_client.h"

namespace plq::test {

// The rows of the sample's two tables as text, read through a connection of its own.
std::string SampleRows(const ConnectionParams& params);

// The parameters of an attachment to `database` as IBSYS with `password`.
ConnectionParams AsIbsys(const std::string& database, const std::string& password = "");

// 11 letters and digits, made anew for every call.
std::string MakePassword();

}  // namespace plq::test
