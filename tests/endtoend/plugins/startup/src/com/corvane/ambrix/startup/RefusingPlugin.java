package com.corvane.ambrix.startup;

import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

/** A plug-in whose registration fails as one missing its configuration would. */
public final class RefusingPlugin implements Plugin {
    @Override
    public void register(Registrar registrar) {
        throw new IllegalStateException("config file /etc/startup-failure.conf missing");
    }
}
