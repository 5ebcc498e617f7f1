/*
 * Decodes a bounded start of a cell and appends the mark when the decoder cut something off.
 */
#include "ui/cellpreview.h"

#include "base/textcodec.h"

namespace cellpreview {

QString text(QByteArrayView bytes)
{
    bool cut = false;
    QString shown = textcodec::decodeCellPrefix(bytes, MaxBytes, MaxLines, &cut);
    if (cut)
        shown += MoreMark;
    return shown;
}

} // namespace cellpreview
