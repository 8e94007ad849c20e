#pragma once

class QWidget;

// What a screen reader says for each control of the main window: a readable name where the
// control has no caption of its own, a description where the hint helps, and each caption label
// set as the buddy of the control it names. Controls are found by their system names, so this
// runs once the window's controls are built. The value labels of the Down tab are named by their
// captions and read their value as value and description; each tab's page and each panel is
// named by its caption or by what it holds; the chat-partner box by its role, with its current
// item as its value.
void describeForScreenReaders(QWidget *window);
