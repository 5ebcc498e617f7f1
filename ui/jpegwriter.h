#pragma once

#include <QByteArray>

class QImage;

// Encodes a picture as a baseline JFIF file with libjpeg: three components
// from RGB input, the given quality, jpeg_set_defaults for everything else,
// rows top first. An empty result means the encoder failed.
QByteArray encodeJpeg(const QImage &image, int quality = 90);
