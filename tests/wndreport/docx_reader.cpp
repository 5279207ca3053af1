/*
 * Reads a written document back through python-docx in a child process and answers the tests'
 * questions about it. ReadDocx runs the script and parses the JSON it prints; the other functions
 * search that object, so one read serves many checks. Pictures are found by their caption, in the
 * paragraph just before it, and PictureOf then unpacks the image from the document itself. A
 * failed read or search adds a test failure and returns an empty value instead of stopping the
 * test.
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
  // A reader that never starts or runs past 60 seconds fails the first test, so the exit code is
  // asked only of a finished process.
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

// A paragraph without runs gives an empty object, not a failure.
QJsonObject FirstRun(const QJsonObject& paragraph) {
  return paragraph["runs"].toArray().first().toObject();
}

namespace {

// The paragraph before the caption "ábra N <title>": the one that holds the picture.
QJsonObject PictureParagraph(const QJsonObject& doc, const QString& title) {
  // Escaped, since a title may hold dots or brackets. The anchors keep "ábra 1 Ad" from matching
  // "ábra 1 Adatok".
  const QRegularExpression caption("^ábra \\d+ " + QRegularExpression::escape(title) + "$");
  const QJsonArray paragraphs = doc["paragraphs"].toArray();
  // Starts at 1, because a caption in the first paragraph has nothing before it.
  for (int i = 1; i < paragraphs.size(); ++i)
    if (caption.match(paragraphs[i]["text"].toString()).hasMatch())
      return paragraphs[i - 1].toObject();
  ADD_FAILURE() << "no caption for " << title.toStdString();
  return {};
}

}  // namespace

QList<QSize> PicturesOf(const QJsonObject& doc, const QString& title) {
  QList<QSize> sizes;
  for (const QJsonValue& size : PictureParagraph(doc, title)["sizes"].toArray())
    sizes << QSize(size[0].toInt(), size[1].toInt());
  return sizes;
}

QImage PictureOf(const QString& file, const QJsonObject& doc, const QString& title) {
  const QJsonArray media = PictureParagraph(doc, title)["media"].toArray();
  if (media.isEmpty()) {
    ADD_FAILURE() << "no picture before the caption " << title.toStdString();
    return {};
  }
  QProcess unzip;
  // With -p unzip writes the entry to its output, so no file is left behind. Only the paragraph's
  // first picture is taken.
  unzip.start("unzip", {"-p", file, media.first().toString()});
  if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0) {
    ADD_FAILURE() << "unzip could not read " << media.first().toString().toStdString();
    return {};
  }
  return QImage::fromData(unzip.readAllStandardOutput(), "PNG");
}

}  // namespace plq::test
