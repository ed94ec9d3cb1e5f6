package com.corvane.ambrix.startup;

import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

/** A plug-in that gives two functions the same id. */
public final class DuplicatePlugin implements Plugin {
    @Override
    public void register(Registrar registrar) {
        registrar.function(1, "STRT_One", call -> call.result().setNumber(1));
        registrar.function(1, "STRT_Two", call -> call.result().setNumber(2));
    }
}
