package com.corvane.ambrix.nesting;

import com.corvane.ambrix.api.HostException;
import com.corvane.ambrix.api.Plugin;
import com.corvane.ambrix.api.Registrar;

/** Functions that evaluate expressions calling the plug-in's own functions again. */
public final class NestingProbe implements Plugin {
    @Override
    public void register(Registrar registrar) {
        // NEST_Nest(n) is n calls of itself deep below the first one, and answers n.
        registrar.function(1, "NEST_Nest", call -> {
            long levels = call.parameter(0).asLong();
            long below = levels <= 0 ? -1 : call.host().evaluate("NEST_Nest(" + (levels - 1) + ")").asLong();
            call.result().setNumber(below + 1);
        }).arguments(1, 1).prototype("NEST_Nest ( levels )");
        registrar.function(2, "NEST_Fail", call -> {
            throw new IllegalStateException("failing on purpose");
        }).prototype("NEST_Fail");
        // Evaluates an expression, says how it went, then calls the plug-in once more.
        registrar.function(3, "NEST_Try", call -> {
            String outcome;
            try {
                outcome = "value " + call.host().evaluate(call.parameter(0).asText()).asText();
            } catch (HostException e) {
                outcome = "error " + e.getErrorCode();
            }
            call.result().setText(outcome + "; then " + call.host().evaluate("NEST_Echo(\"on\")").asText());
        }).arguments(1, 1).prototype("NEST_Try ( expression )");
        registrar.function(4, "NEST_Echo", call -> call.result().setText(call.parameter(0).asText()))
                .arguments(1, 1).prototype("NEST_Echo ( text )");
        // Runs past its time-out inside a nested call that takes two seconds.
        registrar.function(6, "NEST_Late", call -> call.host().evaluate("NEST_Sleep(2000)"))
                .timeoutSeconds(1).prototype("NEST_Late");
        registrar.function(7, "NEST_Sleep", call -> {
            try {
                Thread.sleep(call.parameter(0).asLong());
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            call.result().setText("awake");
        }).arguments(1, 1).prototype("NEST_Sleep ( milliseconds )");
        registrar.function(5, "NEST_Halt", call -> Runtime.getRuntime().halt(7)).prototype("NEST_Halt");
    }
}
