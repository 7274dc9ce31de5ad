/*
 * Picks the maker for a format; Text, like a value outside the enum, reaches the final return.
 */
#include "ReportFormat.h"

namespace cli {

std::unique_ptr<IReportFormat> MakeReportFormat(Format format)
{
    switch (format) {
    case Format::Text: break;
    case Format::Quiet: return MakeQuietFormat();
    case Format::Json: return MakeJsonFormat();
    case Format::Ndjson: return MakeNdjsonFormat();
    }
    return MakeTextFormat();
}

} // namespace cli
