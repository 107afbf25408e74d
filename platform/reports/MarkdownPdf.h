#pragma once
// Lays a text written in Markdown (headings, paragraphs, lists, emphasis) out as a PDF file of
// A4 pages: how the program's user guide is made from its source at build time.
#include <string>
#include <string_view>

// Raises EFCreateError when the file cannot be written. Needs the application object
// (TApplication::Initialize) for its fonts.
void ExportMarkdownToPdf(std::u16string_view markdown, std::u16string_view title, const std::u16string& fileName);
