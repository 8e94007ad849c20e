#pragma once

class QWidget;

// What a screen reader says for each control of the main window: a readable name where the
// control has no caption of its own, a description where the hint helps, and each caption label
// set as the buddy of the control it names. Controls are found by their system names, so this
// runs once the window's controls are built. The value labels of the Down tab keep no name of
// their own: a reader then reads their value, and the caption comes as their description.
void describeForScreenReaders(QWidget *window);
