package com.example.myplugin;

import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

import java.util.Locale;

/** The plug-in: named in META-INF/services/com.corvane.ambrix.api.Plugin. */
public final class MyPlugin implements Plugin {
    @Override
    public void register(Registrar registrar) {
        registrar.function(1, "MYPL_Upper", call -> {
            String text = call.parameter(0).asText();
            call.result().setText(text.toUpperCase(Locale.ROOT));
        }).arguments(1, 1).prototype("MYPL_Upper ( text )").description("The text in capitals");
    }
}
