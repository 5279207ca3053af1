#pragma once
// The document of a window: heading, picture, tab pages, sub-registers, menus, pop-up menus,
// the three button tables, notes and cross references, built with the progress window.
#include <QString>

namespace plq {

class TWndReport;
class TWndItems;

// Builds the document of `items` with the report's fonts, texts and document properties and
// saves it as `file` (.docx). With AutoSave it is saved once early and again at the end.
void BuildWindowDocument(const TWndReport& report, const TWndItems& items, const QString& file);

}  // namespace plq
