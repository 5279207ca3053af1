/*
 * Turns a document model into the bytes of a zip archive holding XML parts and PNG pictures.
 * DocxPackage drives the work: the part functions each build a pugixml tree in a Part and return
 * it as a string, which goes into the archive under a name that the content types and
 * relationships must repeat. BodyWriter walks paragraphs, tables and runs, and derives the picture
 * names and relationship ids that tie drawings to files. Lengths in points become twips or
 * half-points on the way. Child elements follow the schema's sequence, so a new property must be
 * inserted at its schema place, not simply appended last.
 */
#include "docwriter/docx_package.h"

#include <pugixml.hpp>

#include <cmath>
#include <ctime>

#include "archive/zip_writer.h"
#include "platform/error.h"

namespace plq {

namespace {

// Readers compare namespace names character by character, so even a changed letter case would make
// the elements under them unknown. kR and kPackageRels also serve as prefixes from which
// relationship types are built.
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kWp =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kImageRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// pugixml may hand over a large document in several chunks, so write appends to what is there
// instead of replacing it.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// A part's XML document with its declaration and root element.
struct Part {
  // Owns the nodes of the tree. The root below and the nodes the builders pass around by value are
  // light handles into it, valid only while this Part lives.
  pugi::xml_document doc;
  pugi::xml_node root;

  // The declaration goes in first because XML allows nothing before it. With a declaration node
  // present, pugixml does not write its own default one when saving.
  explicit Part(const char* rootName) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    root = doc.append_child(rootName);
  }
  // Raw format adds no line breaks or indentation between elements. The explicit move is needed
  // because a member of a local object is not moved out implicitly on return.
  std::string Bytes() const {
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
  }
};

// Appends <name val="value"/> under `parent` (the w: attribute form of most properties).
pugi::xml_node Val(pugi::xml_node parent, const char* name, const std::string& value) {
  // Returns the new node so that the caller can add further attributes, as the table borders and
  // the language do. pugixml copies the string, so a temporary value is fine.
  pugi::xml_node n = parent.append_child(name);
  n.append_attribute("w:val") = value.c_str();
  return n;
}

// A twip is a twentieth of a point. The page width of 595.3 pt gives 11906 and the cell padding of
// 5.4 pt gives 108; rounding keeps floating-point noise from cutting a unit off.
long Twips(double pt) {
  return std::lround(pt * 20);
}

// Maps a colour to one of twelve fixed entries, so ColorIndexOf must return 0 to 11. Entries that
// read "auto" leave the choice of colour to the reader.
std::string ColorHex(std::uint32_t rgb) {
  static constexpr const char* kHex[] = {"auto",   "000000", "0000FF", "auto",
                                         "00FF00", "auto",   "FF0000", "FFFF00",
                                         "FFFFFF", "000080", "008080", "008000"};
  return kHex[ColorIndexOf(rgb)];
}

// The returned ids must match those StylesPart defines; a paragraph naming an undefined style
// would lose its formatting. Normal leaves the switch and shares the final return.
const char* StyleId(BuiltinStyle style) {
  switch (style) {
    case BuiltinStyle::Heading1:
      return "Heading1";
    case BuiltinStyle::Caption:
      return "Caption";
    case BuiltinStyle::Normal:
      break;
  }
  return "Normal";
}

// Word picks a font separately for ASCII, other Latin, complex-script and East Asian characters.
// Naming the same font for all four keeps accented letters from falling into another one.
void FontNames(pugi::xml_node rPr, const std::string& name) {
  pugi::xml_node f = rPr.append_child("w:rFonts");
  for (const char* a : {"w:ascii", "w:hAnsi", "w:cs", "w:eastAsia"})
    f.append_attribute(a) = name.c_str();
}

// Sizes are stored in half-points: 10.5 pt becomes 21, and 0.3 pt rounds to 1 and is raised to 2.
// The second element sets the same size for complex scripts.
void HalfPoints(pugi::xml_node rPr, double pt) {
  // The word processor's smallest size is 1 point; a smaller one would not open.
  std::string halves = std::to_string(std::max(2L, std::lround(pt * 2)));
  // Both callers that build a whole property list rely on the size coming after bold, italic and
  // colour but before underline, as the schema orders them.
  Val(rPr, "w:sz", halves);
  Val(rPr, "w:szCs", halves);
}

// The run properties of `font` under `parent` (a run, or a paragraph's properties).
void RunProperties(pugi::xml_node parent, const DocFont& font) {
  // An empty font name writes no font element, so the name is inherited from the paragraph style
  // while the other properties below are still set directly.
  pugi::xml_node rPr = parent.append_child("w:rPr");
  if (!font.name.empty()) FontNames(rPr, font.name);
  // Each style flag is written either way, so a style's bold heading shows a plain font plain.
  Val(rPr, "w:b", font.bold ? "1" : "0");
  Val(rPr, "w:i", font.italic ? "1" : "0");
  Val(rPr, "w:color", ColorHex(font.rgb));
  HalfPoints(rPr, font.sizePt);
  Val(rPr, "w:u", font.underline ? "single" : "none");
}

// Without the preserve attribute a reader may drop spaces at either end of the text, and words
// split over two runs would join. The text is passed as a C string and so must hold no null
// character.
void Text(pugi::xml_node run, const std::string& text) {
  pugi::xml_node t = run.append_child("w:t");
  t.append_attribute("xml:space") = "preserve";
  t.text().set(text.c_str());
}

// A field is spread over sibling runs: begin, instruction, separate, shown result, end. Each mark
// written here takes a run of its own, and a begin without its end leaves the field open.
void FieldChar(pugi::xml_node paragraph, const char* type) {
  pugi::xml_node r = paragraph.append_child("w:r");
  r.append_child("w:fldChar").append_attribute("w:fldCharType") = type;
}

// Writes body content and knows how pictures are named. It keeps a reference to the model, which
// must outlive it, and a drawing counter that runs across the whole body, so one writer has to
// serve all blocks of a document.
class BodyWriter {
 public:
  explicit BodyWriter(const DocumentModel& model) : model_(model) {}

  // Serves both body blocks and table cells, with the parent deciding where the paragraph lands.
  // The properties element must be the first child of the paragraph, so it is complete before any
  // run is added.
  void Paragraph(pugi::xml_node parent, const DocParagraph& p) {
    pugi::xml_node xp = parent.append_child("w:p");
    pugi::xml_node pPr = xp.append_child("w:pPr");
    Val(pPr, "w:pStyle", StyleId(p.style));
    // The spacing element appears if either value is set, and then carries just the attributes
    // that have one. A missing side keeps the style's spacing, whereas an explicit 0 overrides it.
    if (p.beforePt || p.afterPt) {
      pugi::xml_node s = pPr.append_child("w:spacing");
      if (p.beforePt) s.append_attribute("w:before") = Twips(*p.beforePt);
      if (p.afterPt) s.append_attribute("w:after") = Twips(*p.afterPt);
    }
    if (p.centred) Val(pPr, "w:jc", "center");
    // Here the run properties sit inside the paragraph properties, where they format the paragraph
    // mark and not the text. The schema wants them after spacing and alignment.
    if (p.markFont) RunProperties(pPr, *p.markFont);
    for (const DocRun& run : p.runs) Run(xp, run);
  }

  // Expects cells to hold rows times cols entries, since At does no range check. Properties, then
  // grid, then rows is the order the schema demands.
  void Table(pugi::xml_node parent, const DocTable& t) {
    pugi::xml_node tbl = parent.append_child("w:tbl");
    pugi::xml_node tblPr = tbl.append_child("w:tblPr");
    pugi::xml_node w = tblPr.append_child("w:tblW");
    // Zero with type "auto" states no preferred total width. The actual widths come from the grid
    // and the cells.
    w.append_attribute("w:w") = 0;
    w.append_attribute("w:type") = "auto";
    pugi::xml_node borders = tblPr.append_child("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
      pugi::xml_node b = Val(borders, side, "single");
      // Border width counts in eighths of a point, so 4 draws a half-point line. The two inside
      // sides draw the lines between cells.
      b.append_attribute("w:sz") = 4;
      b.append_attribute("w:space") = 0;
      b.append_attribute("w:color") = "auto";
    }
    // Fixed layout holds the columns at their given widths; with automatic layout a long word or a
    // wide picture could stretch them.
    tblPr.append_child("w:tblLayout").append_attribute("w:type") = "fixed";
    pugi::xml_node mar = tblPr.append_child("w:tblCellMar");
    CellMargin(mar, "w:top", 1);
    CellMargin(mar, "w:left", kCellSidePaddingPt);
    CellMargin(mar, "w:bottom", 1);
    CellMargin(mar, "w:right", kCellSidePaddingPt);

    // The grid takes its column widths from row 0, so a table with columns needs at least one row.
    // Rows below still write their own cell widths.
    pugi::xml_node grid = tbl.append_child("w:tblGrid");
    for (int c = 0; c < t.cols; ++c)
      grid.append_child("w:gridCol").append_attribute("w:w") = Twips(t.At(0, c).widthPt);
    for (int r = 0; r < t.rows; ++r) {
      pugi::xml_node tr = tbl.append_child("w:tr");
      for (int c = 0; c < t.cols; ++c) {
        const DocCell& cell = t.At(r, c);
        pugi::xml_node tc = tr.append_child("w:tc");
        pugi::xml_node tcPr = tc.append_child("w:tcPr");
        pugi::xml_node tcW = tcPr.append_child("w:tcW");
        tcW.append_attribute("w:w") = Twips(cell.widthPt);
        tcW.append_attribute("w:type") = "dxa";
        Val(tcPr, "w:vAlign", "center");
        // A cell must contain at least one paragraph to be valid, so even an empty one is written
        // here.
        Paragraph(tc, cell.paragraph);
      }
    }
  }

  // The relationships of the document part: styles, settings, then one per picture.
  std::string Relationships() const {
    // Goes through the model's picture list rather than the drawings made, so it can run before or
    // after the body is written, and a picture shown twice still gets a single entry.
    Part rels("Relationships");
    rels.root.append_attribute("xmlns") = kPackageRels;
    auto add = [&](const std::string& id, const std::string& type, const std::string& target) {
      pugi::xml_node n = rels.root.append_child("Relationship");
      n.append_attribute("Id") = id.c_str();
      n.append_attribute("Type") = type.c_str();
      n.append_attribute("Target") = target.c_str();
    };
    // These ids only need to be unique within this part. Targets are relative to the word folder,
    // where the document part lies.
    add("rIdStyles", std::string(kR) + "/styles", "styles.xml");
    add("rIdSettings", std::string(kR) + "/settings", "settings.xml");
    for (std::size_t i = 0; i < model_.pictures.size(); ++i)
      add(PictureRel(i), kImageRel, "media/" + PictureName(i));
    return rels.Bytes();
  }

  // Index 0 gives image1.png. The relationship target, the archive entry and the drawing's name
  // all come from this one function, so they cannot drift apart.
  static std::string PictureName(std::size_t i) { return "image" + std::to_string(i + 1) + ".png"; }

 private:
  // Must yield the same id for the drawing that embeds a picture and for the relationship that
  // resolves it: index 0 is rIdImage1 in both places.
  static std::string PictureRel(std::size_t i) { return "rIdImage" + std::to_string(i + 1); }

  static void CellMargin(pugi::xml_node mar, const char* side, double pt) {
    pugi::xml_node n = mar.append_child(side);
    n.append_attribute("w:w") = Twips(pt);
    n.append_attribute("w:type") = "dxa";
  }

  // Writes one model run. Most kinds become a single run element, but a figure number needs
  // several siblings, so it is handled before that element is created.
  void Run(pugi::xml_node paragraph, const DocRun& run) {
    if (run.kind == DocRun::Kind::FigureNumber) {
      // A sequence field with its result, so readers that do not update fields still count.
      FieldChar(paragraph, "begin");
      pugi::xml_node instr = paragraph.append_child("w:r").append_child("w:instrText");
      instr.append_attribute("xml:space") = "preserve";
      // SEQ counts the fields that share its identifier, here the Hungarian word for figure, and
      // ARABIC asks for plain digits. When fields are updated, Word replaces the stored result
      // with its own count.
      instr.text().set(" SEQ ábra \\* ARABIC ");
      FieldChar(paragraph, "separate");
      Text(paragraph.append_child("w:r"), run.text);
      FieldChar(paragraph, "end");
      return;
    }
    pugi::xml_node r = paragraph.append_child("w:r");
    // Run properties have to precede the content of the run, so the font is written before the
    // switch adds anything.
    if (run.font) RunProperties(r, *run.font);
    switch (run.kind) {
      case DocRun::Kind::Text:
        Text(r, run.text);
        break;
      case DocRun::Kind::LineBreak:
        r.append_child("w:br");
        break;
      case DocRun::Kind::Tab:
        r.append_child("w:tab");
        break;
      case DocRun::Kind::Picture:
        Picture(r, run);
        break;
      // Already dealt with above; the case is kept so that the switch names each kind.
      case DocRun::Kind::FigureNumber:
        break;
    }
  }

  // Builds an inline drawing, which sits in the line like a large character. The picture index
  // must be valid for the model's list, because the default of -1 would lead to a relationship
  // that does not exist.
  void Picture(pugi::xml_node run, const DocRun& picture) {
    // Numbers the drawings from 1 as they are written, not the pictures, so showing one picture
    // twice gives two distinct ids.
    const int id = ++drawings_;
    const std::string name = PictureName(static_cast<std::size_t>(picture.picture));
    pugi::xml_node inl = run.append_child("w:drawing").append_child("wp:inline");
    for (const char* d : {"distT", "distB", "distL", "distR"}) inl.append_attribute(d) = 0;
    // The outer frame and the inner shape both state the size, and sharing this lambda keeps them
    // equal. The unit is the EMU, 12700 to a point, so 127000 is 10 pt.
    auto extent = [&](pugi::xml_node n) {
      n.append_attribute("cx") = picture.widthEmu;
      n.append_attribute("cy") = picture.heightEmu;
    };
    extent(inl.append_child("wp:extent"));
    pugi::xml_node docPr = inl.append_child("wp:docPr");
    docPr.append_attribute("id") = id;
    docPr.append_attribute("name") = ("Picture " + std::to_string(id)).c_str();
    inl.append_child("wp:cNvGraphicFramePr")
        .append_child("a:graphicFrameLocks")
        .append_attribute("noChangeAspect") = 1;
    pugi::xml_node graphic = inl.append_child("a:graphic");
    pugi::xml_node data = graphic.append_child("a:graphicData");
    // The uri tells the reader which kind of graphic follows and has to equal the namespace bound
    // to the pic prefix.
    data.append_attribute("uri") = kPic;
    pugi::xml_node pic = data.append_child("pic:pic");
    pugi::xml_node nv = pic.append_child("pic:nvPicPr");
    pugi::xml_node cNvPr = nv.append_child("pic:cNvPr");
    cNvPr.append_attribute("id") = 0;
    cNvPr.append_attribute("name") = name.c_str();
    nv.append_child("pic:cNvPicPr");
    pugi::xml_node fill = pic.append_child("pic:blipFill");
    // The picture bytes are not in this part: the id leads through the relationships to the media
    // file. pugixml copies the temporary string before it is destroyed.
    fill.append_child("a:blip").append_attribute("r:embed") =
        PictureRel(static_cast<std::size_t>(picture.picture)).c_str();
    // Stretches the image over the whole shape, so the extents decide the shown size whatever the
    // PNG's pixel dimensions.
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node spPr = pic.append_child("pic:spPr");
    pugi::xml_node xfrm = spPr.append_child("a:xfrm");
    pugi::xml_node off = xfrm.append_child("a:off");
    off.append_attribute("x") = 0;
    off.append_attribute("y") = 0;
    extent(xfrm.append_child("a:ext"));
    pugi::xml_node geom = spPr.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
  }

  const DocumentModel& model_;
  int drawings_ = 0;
};

// The root binds each prefix that BodyWriter uses. A new element with another prefix needs its
// namespace declared here too, or the part is not well-formed for namespace-aware readers.
std::string DocumentPart(const DocumentModel& model, BodyWriter& writer) {
  Part part("w:document");
  part.root.append_attribute("xmlns:w") = kW;
  part.root.append_attribute("xmlns:r") = kR;
  part.root.append_attribute("xmlns:wp") = kWp;
  part.root.append_attribute("xmlns:a") = kA;
  part.root.append_attribute("xmlns:pic") = kPic;
  pugi::xml_node body = part.root.append_child("w:body");
  for (const DocBlock& block : model.body) {
    // The variant has two alternatives, so whatever is not a paragraph must be a table. A third
    // block type would make std::get throw here.
    if (const auto* p = std::get_if<DocParagraph>(&block))
      writer.Paragraph(body, *p);
    else
      writer.Table(body, std::get<DocTable>(block));
  }
  // The section properties must be the last child of the body, hence after the loop; they then
  // apply to the document's final section, which here is all of it.
  pugi::xml_node sect = body.append_child("w:sectPr");
  pugi::xml_node size = sect.append_child("w:pgSz");
  size.append_attribute("w:w") = Twips(kPageWidthPt);
  size.append_attribute("w:h") = Twips(kPageHeightPt);
  pugi::xml_node mar = sect.append_child("w:pgMar");
  mar.append_attribute("w:top") = Twips(model.margins.top);
  mar.append_attribute("w:right") = Twips(model.margins.right);
  mar.append_attribute("w:bottom") = Twips(model.margins.bottom);
  mar.append_attribute("w:left") = Twips(model.margins.left);
  mar.append_attribute("w:header") = 708;
  mar.append_attribute("w:footer") = 708;
  mar.append_attribute("w:gutter") = 0;
  return part.Bytes();
}

// One paragraph style: id, shown name, whether it is the default, and its run properties.
pugi::xml_node Style(pugi::xml_node styles, const char* id, const char* name) {
  // Adds the common head of a paragraph style. Callers append paragraph properties and then run
  // properties to the returned node, which is the schema's order after qFormat.
  pugi::xml_node s = styles.append_child("w:style");
  s.append_attribute("w:type") = "paragraph";
  s.append_attribute("w:styleId") = id;
  Val(s, "w:name", name);
  // Normal is the base of the others and cannot be based on itself. Converting to std::string
  // compares the characters, where comparing the two pointers would not.
  if (std::string(id) != "Normal") {
    Val(s, "w:basedOn", "Normal");
    Val(s, "w:next", "Normal");
  }
  s.append_child("w:qFormat");
  return s;
}

// Formatting builds up in layers: document defaults, then Normal, then the styles based on it,
// then whatever a paragraph or run sets directly.
std::string StylesPart(const DocumentModel& model) {
  Part part("w:styles");
  part.root.append_attribute("xmlns:w") = kW;
  pugi::xml_node defaults = part.root.append_child("w:docDefaults");
  pugi::xml_node rPr = defaults.append_child("w:rPrDefault").append_child("w:rPr");
  HalfPoints(rPr, 12);
  pugi::xml_node lang = Val(rPr, "w:lang", "hu-HU");
  lang.append_attribute("w:eastAsia") = "hu-HU";
  lang.append_attribute("w:bidi") = "ar-SA";
  pugi::xml_node spacing =
      defaults.append_child("w:pPrDefault").append_child("w:pPr").append_child("w:spacing");
  spacing.append_attribute("w:before") = 0;
  spacing.append_attribute("w:after") = 0;
  // With the "auto" rule the line value counts in 240ths of a line, so 240 means single spacing.
  spacing.append_attribute("w:line") = 240;
  spacing.append_attribute("w:lineRule") = "auto";

  pugi::xml_node normal = Style(part.root, "Normal", "Normal");
  normal.append_attribute("w:default") = 1;
  pugi::xml_node normalRun = normal.append_child("w:rPr");
  // An empty default font writes no name at all, which leaves the choice to the reader.
  if (!model.defaultFont.empty()) FontNames(normalRun, model.defaultFont);

  pugi::xml_node heading = Style(part.root, "Heading1", "heading 1");
  pugi::xml_node hp = heading.append_child("w:pPr");
  hp.append_child("w:keepNext");
  pugi::xml_node hs = hp.append_child("w:spacing");
  // Spacing is in twips here: 240 is 12 pt before and 60 is 3 pt after the heading.
  hs.append_attribute("w:before") = 240;
  hs.append_attribute("w:after") = 60;
  // Outline levels count from 0, so 0 is the top level.
  Val(hp, "w:outlineLvl", "0");
  pugi::xml_node hr = heading.append_child("w:rPr");
  hr.append_child("w:b");
  Val(hr, "w:kern", "32");
  HalfPoints(hr, 16);

  pugi::xml_node caption = Style(part.root, "Caption", "caption");
  pugi::xml_node cr = caption.append_child("w:rPr");
  if (!model.defaultFont.empty()) FontNames(cr, model.defaultFont);
  cr.append_child("w:b");
  HalfPoints(cr, 10);

  // The default table style applies to tables that name no style. Its side padding uses the same
  // constant as the tables' own margins, giving 108 twips left and right and 0 above and below.
  pugi::xml_node table = part.root.append_child("w:style");
  table.append_attribute("w:type") = "table";
  table.append_attribute("w:default") = 1;
  table.append_attribute("w:styleId") = "TableNormal";
  Val(table, "w:name", "Normal Table");
  pugi::xml_node mar = table.append_child("w:tblPr").append_child("w:tblCellMar");
  for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"}) {
    pugi::xml_node n = mar.append_child(side);
    bool edge = std::string(side) == "w:left" || std::string(side) == "w:right";
    n.append_attribute("w:w") = edge ? Twips(kCellSidePaddingPt) : 0;
    n.append_attribute("w:type") = "dxa";
  }
  return part.Bytes();
}

// The tab stop is in twips: 708 is 35.4 pt.
std::string SettingsPart() {
  Part part("w:settings");
  part.root.append_attribute("xmlns:w") = kW;
  Val(part.root, "w:defaultTabStop", "708");
  Val(part.root, "w:characterSpacingControl", "doNotCompress");
  return part.Bytes();
}

// Uses UTC because the trailing Z of the format claims it. The result is always 20 characters for
// a four-digit year, which fits the buffer with its terminator.
std::string NowW3c() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string CorePart(const DocInfo& info) {
  Part part("cp:coreProperties");
  pugi::xml_node root = part.root;
  root.append_attribute("xmlns:cp") =
      "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  root.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
  root.append_attribute("xmlns:dcmitype") = "http://purl.org/dc/dcmitype/";
  root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  // Empty properties are left out altogether instead of being written as empty elements.
  auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) root.append_child(name).text().set(value.c_str());
  };
  add("dc:title", info.title);
  add("dc:subject", info.subject);
  add("dc:creator", info.author);
  add("cp:keywords", info.keywords);
  add("dc:description", info.comments);
  // Read once, so that the created and modified times agree even if a second passes in between.
  const std::string now = NowW3c();
  for (const char* stamp : {"dcterms:created", "dcterms:modified"}) {
    pugi::xml_node n = root.append_child(stamp);
    // The core properties standard requires this type on both dates; the value relies on the xsi
    // and dcterms prefixes bound on the root.
    n.append_attribute("xsi:type") = "dcterms:W3CDTF";
    n.text().set(now.c_str());
  }
  return part.Bytes();
}

std::string AppPart(const DocInfo& info) {
  Part part("Properties");
  part.root.append_attribute("xmlns") =
      "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
  part.root.append_attribute("xmlns:vt") =
      "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
  part.root.append_child("Application").text().set("plq");
  if (!info.manager.empty()) part.root.append_child("Manager").text().set(info.manager.c_str());
  return part.Bytes();
}

// Gives each part its type, by extension or by exact name, with the name taking precedence. The
// png default covers any number of pictures, while a new XML part needs its own override.
std::string ContentTypes() {
  Part part("Types");
  part.root.append_attribute("xmlns") =
      "http://schemas.openxmlformats.org/package/2006/content-types";
  auto byExtension = [&](const char* ext, const char* type) {
    pugi::xml_node n = part.root.append_child("Default");
    n.append_attribute("Extension") = ext;
    n.append_attribute("ContentType") = type;
  };
  byExtension("rels", "application/vnd.openxmlformats-package.relationships+xml");
  byExtension("xml", "application/xml");
  byExtension("png", "image/png");
  // Part names start with a slash here, unlike the archive entry names, but must otherwise be the
  // same.
  auto byPart = [&](const char* name, const char* type) {
    pugi::xml_node n = part.root.append_child("Override");
    n.append_attribute("PartName") = name;
    n.append_attribute("ContentType") = type;
  };
  const std::string wml = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  byPart("/word/document.xml", (wml + "document.main+xml").c_str());
  byPart("/word/styles.xml", (wml + "styles+xml").c_str());
  byPart("/word/settings.xml", (wml + "settings+xml").c_str());
  byPart("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  byPart("/docProps/app.xml",
         "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  return part.Bytes();
}

// The entry point for a reader: it finds the main document through these relationship types, not
// through file names. Targets are relative to the package root.
std::string PackageRelationships() {
  Part part("Relationships");
  part.root.append_attribute("xmlns") = kPackageRels;
  auto add = [&](const char* id, const std::string& type, const char* target) {
    pugi::xml_node n = part.root.append_child("Relationship");
    n.append_attribute("Id") = id;
    n.append_attribute("Type") = type.c_str();
    n.append_attribute("Target") = target;
  };
  add("rIdDocument", std::string(kR) + "/officeDocument", "word/document.xml");
  add("rIdCore", std::string(kPackageRels) + "/metadata/core-properties", "docProps/core.xml");
  add("rIdApp", std::string(kR) + "/extended-properties", "docProps/app.xml");
  return part.Bytes();
}

}  // namespace

std::string DocxPackage(const DocumentModel& model) {
  // The one writer lives through the whole build and reads the same model as the other parts.
  BodyWriter writer(model);
  ZipWriter zip;
  zip.Add("[Content_Types].xml", ContentTypes());
  zip.Add("_rels/.rels", PackageRelationships());
  zip.Add("word/document.xml", DocumentPart(model, writer));
  zip.Add("word/_rels/document.xml.rels", writer.Relationships());
  zip.Add("word/styles.xml", StylesPart(model));
  zip.Add("word/settings.xml", SettingsPart());
  zip.Add("docProps/core.xml", CorePart(model.info));
  zip.Add("docProps/app.xml", AppPart(model.info));
  // Stores each picture under word/ plus the target its relationship names, so index 0 lands in
  // word/media/image1.png.
  for (std::size_t i = 0; i < model.pictures.size(); ++i)
    zip.Add("word/media/" + BodyWriter::PictureName(i), model.pictures[i], false);
  return zip.Finish();
}

}  // namespace plq
