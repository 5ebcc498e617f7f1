#pragma once

#include "base/version.h"

// Who makes Varnelo and where to reach them; shared by the HTML export's
// footer, the About box, the contact links and the update check's caption.
namespace maker {

inline constexpr char ProductName[] = "Varnelo";
inline constexpr char ProductVersion[] = VARNELO_VERSION;
inline constexpr char AuthorName[] = "Mira Quennet";
inline constexpr char WebAddress[] = "https://varnelo.quennet.example/";
inline constexpr char EmailAddress[] = "varnelo@quennet.example";
// Credit text after "Quennet - " in the HTML export's footer link.
inline constexpr char CreditText[] = "Mira Quennet";
// Each fits the About box's 290 pixel labels on one line.
inline constexpr char ThanksLine1[] = "All who reported bugs or translated";
inline constexpr char ThanksLine2[] = "and the Qt, ICU and libjpeg teams";

} // namespace maker
