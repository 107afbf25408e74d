#pragma once
// Registers the book windows with the application's class-name seam: each is created in the
// start-up order and shown modally by its entry point.
void RegisterBookForms();
