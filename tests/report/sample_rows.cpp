/*
 * Turns the sample's rows into one comparable text, and supplies connection parameters and random
 * passwords. The filter is registered before opening, so compressed values come back decoded.
 */
#include "sample_rows.h"

#include <random>

#include "report/compressed_value.h"

namespace plq::test {

std::string SampleRows(const ConnectionParams& params) {
  DbConnection db;
  db.RegisterBlobFilter(kCompressedBlobSubType, EncodeBlob, DecodeBlob);
  db.Open(params);
  std::string text;
  for (const char* sql : {"SELECT * FROM VQSYS", "SELECT * FROM VQCLT ORDER BY NN"})
    for (const auto& row : db.QueryRows(sql, 100)) {
      for (const Field& f : row) text += f.name + "=" + f.text + ";";
      text += "\n";
    }
  return text;
}

ConnectionParams AsIbsys(const std::string& database, const std::string& password) {
  ConnectionParams p;
  p.database = database;
  p.userName = "IBSYS";
  p.password = password;
  return p;
}

std::string MakePassword() {
  // Leaves out I, O, l, 0 and 1, which are easily confused. There are no quotes either, so
  // FirebirdServer can put the password into its SQL literal.
  const std::string chars = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device random;
  std::string password;
  for (int i = 0; i < 11; ++i) password += chars[random() % chars.size()];
  return password;
}

}  // namespace plq::test
