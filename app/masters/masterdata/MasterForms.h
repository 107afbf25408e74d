#pragma once
// The windows of the master data and the address book, registered with the application by
// class name: the main window's commands and the book windows reach them through the
// class-name seam, and the start-up creates them in the program's order.
class TForm148;
class TForm136;
class TForm157;
class TForm131;
class TForm4;
class TForm5;
class TForm41;
class TForm43;
class TForm6;
class TForm45;
class TForm48;
class TForm163;
class TForm183;
class TForm63;
class TForm147;
class TForm135;
class TForm156;
class TForm129;
class TForm9;
class TForm7;
class TForm152;
class TForm62;
class TForm133;
class TForm146;
class TForm134;
class TForm155;
class TForm128;
class TForm130;
class TForm153;
class TForm46;
class TForm49;
class TForm159;
class TForm64;

extern TForm148* Form148;
extern TForm136* Form136;
extern TForm157* Form157;
extern TForm131* Form131;
extern TForm4* Form4;
extern TForm5* Form5;
extern TForm41* Form41;
extern TForm43* Form43;
extern TForm6* Form6;
extern TForm45* Form45;
extern TForm48* Form48;
extern TForm163* Form163;
extern TForm183* Form183;
extern TForm63* Form63;
extern TForm147* Form147;
extern TForm135* Form135;
extern TForm156* Form156;
extern TForm129* Form129;
extern TForm9* Form9;
extern TForm7* Form7;
extern TForm152* Form152;
extern TForm62* Form62;
extern TForm133* Form133;
extern TForm146* Form146;
extern TForm134* Form134;
extern TForm155* Form155;
extern TForm128* Form128;
extern TForm130* Form130;
extern TForm153* Form153;
extern TForm46* Form46;
extern TForm49* Form49;
extern TForm159* Form159;
extern TForm64* Form64;

// Registers every window of this folder: creation and the entry point (shown modally).
void RegisterMasterForms();
