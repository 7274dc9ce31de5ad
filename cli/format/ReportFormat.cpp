#include "format/ReportFormat.h"

namespace cli {

std::unique_ptr<IReportFormat> MakeReportFormat(const Options& options)
{
    switch (options.format) {
    case Format::Nagios: return MakeNagiosFormat(options.warning, options.critical);
    case Format::Text: break;
    case Format::Quiet: return MakeQuietFormat();
    case Format::Json: return MakeJsonFormat();
    case Format::Ndjson: return MakeNdjsonFormat();
    }
    return MakeTextFormat();
}

} // namespace cli
