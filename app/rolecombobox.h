#pragma once

#include <QComboBox>

// A combo box that a screen reader names by what it is for, its accessible name, and whose
// current item it reads as its value. Qt's own combo box on this platform gives its current item
// as its name, so a reader would announce a peer's name instead of the box. The screen reader
// texts (screenreadertexts.h) give it its accessible interface.
class RoleComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
};
