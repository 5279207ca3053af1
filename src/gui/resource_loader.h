#pragma once
// The program's pictures and page texts, named like resources: a type and a number.
#include <QPixmap>
#include <QString>
#include <string>

class QLabel;

namespace plq {

class TvzScreen;

// Loads the "JPEG" resource with this number into the picture; throws Error when missing.
void LoadJpegResource(QLabel& image, int number);
// Empties the screen and shows the "RTF" resource with this number; throws Error when missing.
void LoadRtfResource(TvzScreen& screen, int number);
// The bytes of a resource ("/rtf/211"); throws Error when missing.
std::string ResourceBytes(const QString& path);
// A picture of the resources ("/buttons/next"); throws Error when missing.
QPixmap ResourcePixmap(const QString& path);

}  // namespace plq
