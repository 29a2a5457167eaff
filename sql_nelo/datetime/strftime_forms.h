// The fixed forms ("%d-%b-%Y %H:%M:%S" and its date and time halves): strftime-style
// forms with a writer and a reader of their own, names from the process locale.
// Conversions: %d %e %m %y %Y %b %h %B %a %A %H %I %M %S %p %%.
#pragma once

#include <string>
#include <string_view>

#include "datetime/locale_pictures.h"

namespace nelo::datetime {

// Appends the fields written by form to out.
void write_strftime_form(std::string& out, std::string_view form, const PictureFields& f,
                         const platform::LocaleDateTexts& texts);

// Reads text by form into *out (fields the form leaves out unchanged). Leading and
// trailing blanks are skipped, a blank of the form matches any run of blanks, names
// compare without regard to case, and digits right after the seconds are hundredths.
// Returns 1 or NELO$_IVTIME.
cond_value read_strftime_form(std::string_view form, std::string_view text, const platform::LocaleDateTexts& texts,
                              nelo_systemtime* out);

}  // namespace nelo::datetime
