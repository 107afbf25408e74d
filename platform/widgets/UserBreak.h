#pragma once
// The user break from the keyboard: Ctrl+U pressed during long engine work. The program
// installs UserBreakKeyPressed as the engine's process-wide user-break check; this layer knows
// nothing of the engine.
//
// The check runs the pending events with every input event and timer held back, takes out
// Ctrl+U presses (and their releases) and posts the held events again in their order, so
// no other keystroke, click or timer tick is lost and no handler of the program runs in
// the middle of engine work. Each Ctrl+U press answers true once. Called on any thread but
// the window thread it answers false and touches nothing.
bool UserBreakKeyPressed();
