#pragma once

namespace zelvik {

class Shell;

// The setup step, run once on the main thread after the window "main" exists.
void setup_app(Shell& shell);

// A second start handed over: bring the main window back.
void on_second_instance(Shell& shell);

}  // namespace zelvik
