#pragma once
// The window report's own texts (the document's stage names and headings are the product's).
namespace plq::texts {

// A document was written but nothing on this machine can show it: the file is named.
inline constexpr const char* kDocumentNotShown =
    "A dokumentum elkészült, de nincs program, amely megjelenítené:\r\n%s";
inline constexpr const char* kDocumentViewers =
    "A megjelenítéshez az asztali környezet .docx-kezelője (xdg-open) vagy ablakot nyitni "
    "képes LibreOffice szükséges; a LibreOffice \"-nogui\" változata ablakot nem nyit.";

}  // namespace plq::texts
