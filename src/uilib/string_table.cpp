/*
 * Holds the program's numbered messages in a map and looks them up by number. The map is built on
 * the first lookup and stays unchanged until the program ends. Texts with %s or %d come back with
 * their placeholders unfilled.
 */
#include "uilib/string_table.h"

#include <map>

namespace plq {

namespace {

const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = {
      {64146, "Nincs letölthető frissítés!"},
      {64149, " - %s méret:%d byte"},
      {64150, "   Hibás csomagméret (%d byte)!"},
      {64151, "A letöltés hibás csomakokat tartalmaz (err:%d)!"},
      {64152, "Ismételje meg a műveletet később!"},
      {64155, "Értesítő továbbítása sikertelen!"},
      {64156, "A frissítés jelentése megtalálható a következő állományban:\r\n%s"},
      {64160, "Kilép"},
      {64161, "Kezelt cégek, modulok beolvasása"},
      {64162, "Frissítések vizsgálata..."},
      {64163, "Csomagok letöltése..."},
      {64164, "Csomagok kibontása..."},
      {64165, "Telepítés..."},
      {64166,
       "A megadott helyen nem található telepített rendszer!\r\nKérem ellenőrizze a "
       "beállításokat!"},
      {64167, "Hiba az adatbázis megnyitása közben !"},
      {64168, "Hiba! Sikertelen letöltés!"},
      {64169, "Hiba! Sikertelen kibontás!"},
      {64171, "Hibás proxy beállítás!"},
      {64172, "Értesítő továbbítva."},
      {64174, "Az adatbázis újraépítése szükséges!"},
      {64175, "Nem található frissítés (v:%s)!"},
      {64190, "Vissza"},
      {64191, "Tovább"},
  };
  return table;
}

}  // namespace

// The reference stays valid until exit, as it leads into the static map or to the one shared empty
// string. Looking up an unknown number adds nothing to the map.
const std::string& LoadStr(int id) {
  static const std::string empty;
  auto it = Table().find(id);
  return it == Table().end() ? empty : it->second;
}

}  // namespace plq
