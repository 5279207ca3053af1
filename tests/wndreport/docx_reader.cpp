/*
 * Turns a written document into JSON through a Python script and offers lookups over the result.
 * ReadDocx comes first; the other functions take the object it returns, or a paragraph from it,
 * and keep no state.
 */
#include "docx_reader.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include "support/temp_dir.h"

namespace plq::test {

QJsonObject ReadDocx(const QString& file) {
  QProcess reader;
  const QString script =
      QString::fromStdString((SourceDir() / "tests/wndreport/read_docx.py").string());
  reader.start("/usr/bin/python3", {script, file});
  // The wait must come first: it is false on a failed start or after 60 seconds, and the exit code
  // means something only once the process has ended.
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
    ADD_FAILURE() << "python-docx could not read " << file.toStdString() << ": "
                  << reader.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

QStringList Texts(const QJsonObject& doc) {
  QStringList texts;
  for (const QJsonValue& p : doc["paragraphs"].toArray())
    if (!p["text"].toString().trimmed().isEmpty()) texts << p["text"].toString();
  return texts;
}

QJsonObject Paragraph(const QJsonObject& doc, const QString& text) {
  for (const QJsonValue& p : doc["paragraphs"].toArray())
    if (p["text"].toString() == text) return p.toObject();
  ADD_FAILURE() << "no paragraph " << text.toStdString();
  return {};
}

QJsonObject FirstRun(const QJsonObject& paragraph) {
  // A paragraph without runs gives an empty object, whose fields then read as "", 0 or false.
  return paragraph["runs"].toArray().first().toObject();
}

QList<QSize> PicturesOf(const QJsonObject& doc, const QString& title) {
  // Escaping lets a title hold characters such as "(" or ".".
  const QRegularExpression caption("^ábra \\d+ " + QRegularExpression::escape(title) + "$");
  const QJsonArray paragraphs = doc["paragraphs"].toArray();
  // Starts at 1 because the pictures are in the paragraph before the caption.
  for (int i = 1; i < paragraphs.size(); ++i) {
    if (!caption.match(paragraphs[i]["text"].toString()).hasMatch()) continue;
    QList<QSize> sizes;
    for (const QJsonValue& size : paragraphs[i - 1]["sizes"].toArray())
      sizes << QSize(size[0].toInt(), size[1].toInt());
    return sizes;
  }
  ADD_FAILURE() << "no caption for " << title.toStdString();
  return {};
}

}  // namespace plq::test
