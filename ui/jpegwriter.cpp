/*
 * Compresses a QImage in memory through libjpeg's C interface. encodeJpeg converts the pixels to
 * packed RGB, compress feeds them to the library row by row, and the finished buffer is copied
 * into a QByteArray. An error inside the library jumps back into compress, which then returns
 * false.
 */
#include "ui/jpegwriter.h"

#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    // Must stay the first member: libjpeg keeps a pointer to it, and escapeOnError casts that
    // pointer back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf escape;
};

// libjpeg's own handler ends the process; come back to the caller instead.
[[noreturn]] void escapeOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->escape, 1);
}

void silent(j_common_ptr) {}

// Plain C state only between setjmp and longjmp: nothing here has a destructor
// that the jump would skip.
bool compress(const QImage &rgb, int quality, unsigned char **buffer, unsigned long *size)
{
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = escapeOnError;
    errors.pub.output_message = silent;
    // setjmp returns 0 when the target is set and 1 when escapeOnError jumps here, so this branch
    // runs only after an error.
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // QImage pads rows to a 32-bit boundary, so each row's address is asked for. The cast is
        // needed because JSAMPROW is not const; the compressor only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Null and 0 make jpeg_mem_dest allocate the output itself, with malloc.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(rgb, quality, &buffer, &size);
    QByteArray bytes;
    if (ok && buffer)
        bytes = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}
