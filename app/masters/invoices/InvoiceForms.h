#pragma once
// Registers the invoice windows of this folder with the application (creation and modal
// entry point by class name).
void RegisterInvoiceForms();
