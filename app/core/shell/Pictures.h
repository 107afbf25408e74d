#pragma once
// The program's own pictures: the emblem of the main and splash windows and the 16 × 16
// faces of the main window's picture buttons, drawn with the canvas (no image files).
#include <string_view>

#include "platform/imaging/Picture.h"

// Puts the emblem into the picture: a stack of three books, 57 × 58 pixels.
void PaintEmblem(TPicture& picture);
// Puts the face of a tool button of the main window, by its name, into the picture; false
// (the picture untouched) for a button without a picture of its own.
bool PaintToolButton(std::u16string_view buttonName, TPicture& picture);
// Puts the face of the buttons that choose a file (a folder, 16 x 16) into the picture.
void PaintFileChooser(TPicture& picture);

// The faces of the picture buttons of the other windows, by what they do: the filter, print
// and read buttons look like the main window's, the steps of a paging window are arrows.
enum class ButtonFace { Filter, Print, Read, First, Prior, Next, Last };
void PaintButtonFace(ButtonFace face, TPicture& picture);
