#pragma once
// What python-docx reads of a written document (tests/wndreport/read_docx.py), as JSON.
#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

namespace plq::test {

// The document read by python-docx; an empty object (and a test failure) when it cannot be read.
QJsonObject ReadDocx(const QString& file);
// The texts of the paragraphs that hold any.
QStringList Texts(const QJsonObject& doc);
// The paragraph whose text is `text` (a test failure when there is none).
QJsonObject Paragraph(const QJsonObject& doc, const QString& text);
QJsonObject FirstRun(const QJsonObject& paragraph);
// The pixel sizes of the pictures of the paragraph before the caption "ábra N <title>".
QList<QSize> PicturesOf(const QJsonObject& doc, const QString& title);
// The picture of the paragraph before that caption, decoded from the package; a null image
// (and a test failure) when there is none.
QImage PictureOf(const QString& file, const QJsonObject& doc, const QString& title);

}  // namespace plq::test
