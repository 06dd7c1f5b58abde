#pragma once
// The certificate and the as-found / as-left report laid out on paged
// devices: a PDF file (QPdfWriter) or a printer (QPrinter). Needs a
// QGuiApplication for its fonts.
#include <QStringList>

#include <string>

#include "app/report_content.h"

class QPagedPaintDevice;

namespace kv::report {

enum class Paper { A4, Letter };

// The family the report is drawn in for the current language, chosen from
// `families` (the installed ones when empty). Japanese needs a family whose
// glyphs cover it; without one the family is "" and `problem` says what to
// install (text 5853).
QString ReportFontFamily(std::string& problem, const QStringList& families = {});

// Draw on a device set up by the caller (page size, printer). "" or why not.
std::string PaintCertificate(QPagedPaintDevice& device, const app::CertificateContent& content, const QString& family);
std::string PaintSettingsReport(QPagedPaintDevice& device, const app::SettingsReportContent& content,
                                const QString& family);

// A4 or Letter, no margins: the pages keep their own.
void SetUpPage(QPagedPaintDevice& device, Paper paper);

// Renders the PDF and replaces `path` with it atomically: a failure leaves
// no file behind and says why.
std::string WriteCertificatePdf(const std::string& path, const app::CertificateContent& content, Paper paper);
std::string WriteSettingsReportPdf(const std::string& path, const app::SettingsReportContent& content, Paper paper);

}  // namespace kv::report
