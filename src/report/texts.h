#pragma once
// The Hungarian texts of the installation report, in one place. The Firebird client's own
// text follows a sentence as its detail (WithDetail).
namespace plq::texts {

inline constexpr const char* kDatabaseClientFailed = "Az adatbázis-kezelő hibát jelzett!";

}  // namespace plq::texts
