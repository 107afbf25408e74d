#pragma once
// Registers with the application (creation and modal entry point by class name) the invoice
// windows, the searches of the masters and the invoices (searches/), and the table views and
// exports of the masters (masterdata/).
void RegisterInvoiceForms();
